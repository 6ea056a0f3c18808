// Frames as the redraw builds them: each converter on known pixels, two interleaved fields,
// line stride, start offsets, registers that point past video memory or past the surface, and
// displays that cannot be made or have no converter.
#include <gtest/gtest.h>

#include <string>

#include "video_fixture.h"

namespace talvo {

namespace {

using Frame = VideoTest;

struct ConverterCase {
    std::string name;
    SurfaceFormat host;
    uint32_t guest_format;
    std::vector<uint8_t> guest;     // one line of guest pixels
    std::vector<uint8_t> expected;  // the surface row they become
    const LineConverter* converter;
};

class Converter : public VideoTest, public ::testing::WithParamInterface<ConverterCase> {};

TEST_P(Converter, TurnsALineOfGuestPixelsIntoHostPixels)
{
    const ConverterCase& c = GetParam();
    headless_set_host_format(c.host);
    put_vram(0, c.guest);
    const uint32_t pixels = static_cast<uint32_t>(c.guest.size()) / (c.guest_format == 3 ? 4 : 2);
    set_mode(pixels - 1, 0, 0, c.guest_format);

    ASSERT_TRUE(display_exists());
    EXPECT_EQ(current_line_converter(), c.converter);
    EXPECT_EQ(surface_row(0), c.expected);
}

std::string converter_name(const ::testing::TestParamInfo<ConverterCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Pixels, Converter,
    ::testing::Values(
        ConverterCase{"Copy16", HOST_FORMAT_565, 0,
                      {0x34, 0x12, 0xFF, 0xFF, 0x20, 0x00},
                      {0x34, 0x12, 0xFF, 0xFF, 0x20, 0x00},
                      &copy_16},
        ConverterCase{"From16To555", HOST_FORMAT_555, 1,
                      {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x20, 0x00},
                      {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x00, 0x00},
                      &convert_16_to_555},
        ConverterCase{"From16To24", HOST_FORMAT_24, 0,
                      {0xFF, 0xFF, 0x21, 0x08, 0x00, 0xF8},
                      {0xF8, 0xFC, 0xF8, 0x08, 0x04, 0x08, 0x00, 0x00, 0xF8},
                      &convert_16_to_24},
        ConverterCase{"From16To32", HOST_FORMAT_32, 1,
                      {0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07},
                      {0xF8, 0xFC, 0xF8, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x00, 0xFC, 0x00, 0x00},
                      &convert_16_to_32},
        ConverterCase{"From32To565", HOST_FORMAT_565, 3,
                      {0x40, 0x80, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x04, 0x08, 0x00},
                      {0x08, 0xFC, 0xFF, 0xFF, 0x21, 0x08},
                      &convert_32_to_565},
        ConverterCase{"From32To555", HOST_FORMAT_555, 3,
                      {0x40, 0x80, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x08, 0x08, 0x00},
                      {0x08, 0x7E, 0xFF, 0x7F, 0x21, 0x04},
                      &convert_32_to_555},
        ConverterCase{"From32To24", HOST_FORMAT_24, 3,
                      {0x40, 0x80, 0xFF, 0x77, 0x01, 0x02, 0x03, 0x04},
                      {0x40, 0x80, 0xFF, 0x01, 0x02, 0x03},
                      &convert_32_to_24},
        ConverterCase{"Copy32", HOST_FORMAT_32, 3,
                      {0x40, 0x80, 0xFF, 0x77, 0x01, 0x02, 0x03, 0x04},
                      {0x40, 0x80, 0xFF, 0x77, 0x01, 0x02, 0x03, 0x04},
                      &copy_32}),
    converter_name);

TEST_F(Frame, TwoFieldsAlternateRowByRow)
{
    set_display_register(SCAN_CONTROL, SCAN_CONTROL_TWO_FIELDS);
    write_reg(DISP_START2, 0x10000);
    // 4 x 3 pixels, modulus 1: a line every 16 bytes.
    for (uint32_t line = 0; line < 3; line++) {
        put_vram32(16 * line, 4, 0x00100000 + (line << 8), 1);
        put_vram32(0x10000 + 16 * line, 4, 0x00200000 + (line << 8), 1);
    }
    set_mode(3, 2, 1, 3);

    ASSERT_EQ(headless_surface().height, 6);
    for (int row = 0; row < 6; row++) {
        const uint32_t field = row % 2 == 0 ? 0x00100000 : 0x00200000;
        for (int x = 0; x < 4; x++) {
            EXPECT_EQ(surface_pixel32(x, row), field + ((row / 2) << 8) + x) << "row " << row << " x " << x;
        }
    }
}

struct StrideCase {
    uint32_t size;            // DISP_SIZE
    uint32_t stride_pixels;   // bytes_per_pixel x (modulus + x) / 4
};

class Stride : public VideoTest, public ::testing::WithParamInterface<StrideCase> {};

TEST_P(Stride, LinesStartModulusPlusXPixelsApart)
{
    const StrideCase& c = GetParam();
    put_vram32(0, 640 * 8, 0, 1);  // each 32-bit pixel holds its own index
    write_reg(DISP_SIZE, c.size);
    write_reg(DISP_CONTROL, 0xD);

    const int width = static_cast<int>(c.size & 0x3FF) + 1;
    for (int row = 0; row < 4; row++) {
        EXPECT_EQ(surface_pixel32(0, row), row * c.stride_pixels) << "row " << row;
        EXPECT_EQ(surface_pixel32(width - 1, row), row * c.stride_pixels + width - 1) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Stride,
                         ::testing::Values(
                             // 640 x 480, modulus 0: 2556 bytes, four less than a line uses.
                             StrideCase{0x00077E7F, 639},
                             StrideCase{(5u << 20) | (7 << 10) | 3, 8},
                             StrideCase{(1u << 20) | (7 << 10) | 15, 16}));

struct StartCase {
    uint32_t guest_format;
    uint32_t start;
    uint32_t vram_offset;
};

class StartOffset : public VideoTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartOffset, FirstLineComesFromBytesPerPixelTimesTheStartWord)
{
    const StartCase& c = GetParam();
    put_vram(c.vram_offset, {0xFF, 0xFF, 0xFF, 0xFF});
    put_vram(c.vram_offset + 4, {0x00, 0x00, 0x00, 0x00});
    write_reg(DISP_START1, c.start);
    set_mode(1, 0, 0, c.guest_format);
    EXPECT_NE(surface_pixel32(0, 0), 0u);
    EXPECT_EQ(surface_pixel32(1, 0) & 0x00FFFFFF, c.guest_format == 3 ? 0u : 0x00F8FCF8u);
}

INSTANTIATE_TEST_SUITE_P(Starts, StartOffset,
                         ::testing::Values(StartCase{0, 0x00200000, 0x100000},
                                           StartCase{3, 0x00200000, 0x200000},
                                           StartCase{3, 0x00000013, 0x10},
                                           StartCase{1, 0xFF000800, 0x400},
                                           StartCase{3, 0x007FFFF8, 0x7FFFF8}));

TEST_F(Frame, LinesPastTheEndOfVideoMemoryAreBlack)
{
    put_vram32(VRAM_SIZE - 0x1000, 0x400, 0x00ABCDEF);
    put_vram32(0, 64, 0x00ABCDEF);
    set_mode(3, 3, 1, 3);  // 16-byte lines, 16 bytes apart
    ASSERT_EQ(surface_pixel32(0, 3), 0x00ABCDEFu);

    // Lines 0 and 1 end inside video memory, lines 2 and 3 start at its end.
    write_reg(DISP_START1, VRAM_SIZE - 32);
    EXPECT_EQ(surface_pixel32(3, 1), 0x00ABCDEFu);
    EXPECT_EQ(surface_pixel32(0, 2), 0u);
    EXPECT_EQ(surface_pixel32(3, 3), 0u);

    // A line that would straddle the end is black as a whole.
    write_reg(DISP_START1, VRAM_SIZE - 8);
    EXPECT_EQ(surface_pixel32(0, 0), 0u);

    // The largest start the register can hold lies twice past the end.
    write_reg(DISP_START1, 0xFFFFFFFF);
    for (int row = 0; row < 4; row++) {
        EXPECT_EQ(surface_pixel32(0, row), 0u);
    }
}

TEST_F(Frame, LinesWiderOrMoreThanTheSurfaceAreClipped)
{
    put_vram32(0, 0x10000, 0, 1);
    set_mode(3, 1, 0, 3);
    ASSERT_EQ(headless_surface().width, 4);
    ASSERT_EQ(headless_surface().height, 2);

    // x grows to 0x303 and y to 0x3F without a resize: the surface keeps 4 x 2.
    write_reg(DISP_SIZE + 1, 0xFF, 8);
    display_redraw();
    ASSERT_EQ(headless_surface().width, 4);
    EXPECT_EQ(surface_pixel32(3, 0), 3u);
    EXPECT_EQ(surface_pixel32(0, 1), 0x303u);
    EXPECT_EQ(surface_pixel32(3, 1), 0x306u);
}

// A single-field frame has 2y + 1 lines; fewer than the surface has rows (y shrank without a
// resize) leaves the rows below as they were.
TEST_F(Frame, LinesStopAtTwiceYEvenWhenTheSurfaceHasMoreRows)
{
    put_vram32(0, 64, 0, 1);
    set_mode(3, 5, 0, 3);
    ASSERT_EQ(headless_surface().height, 6);
    display_redraw();
    for (int r = 0; r < 6; r++) {
        ASSERT_EQ(surface_pixel32(0, r), 3u * r) << "row " << r;
    }

    put_vram32(0, 64, 0x1000, 1);
    write_reg(DISP_SIZE + 1, 0x04, 8);  // y = 1, x = 3: no resize, 3 lines
    display_redraw();
    ASSERT_EQ(headless_surface().height, 6);
    for (int r = 0; r < 6; r++) {
        const uint32_t expected = r <= 2 ? 0x1000u + 3u * r : 3u * r;
        EXPECT_EQ(surface_pixel32(0, r), expected) << "row " << r;
    }
}

TEST_F(Frame, NoSurfaceMeansNoDisplay)
{
    headless_fail_surfaces(true);
    set_mode(319, 239, 0, 3);
    EXPECT_FALSE(display_exists());
    EXPECT_EQ(headless_window_image().width, 320);  // the window was sized all the same
    display_redraw();
    write_reg(DISP_START1, 0);
    EXPECT_EQ(headless_present_count(), 0);

    headless_fail_surfaces(false);
    write_reg(DISP_CONTROL, 0xD);
    EXPECT_TRUE(display_exists());
    EXPECT_EQ(headless_present_count(), 1);
}

TEST_F(Frame, ScreenFormatWithoutConverterMeansNoDisplay)
{
    headless_set_host_format(SurfaceFormat{8, 0});
    set_mode(319, 239, 0, 3);
    EXPECT_FALSE(display_exists());
    EXPECT_FALSE(headless_surface_exists());
    display_redraw();
    EXPECT_EQ(headless_present_count(), 0);
}

TEST_F(Frame, FormatTwoBeforeAnyConverterDrawsNothing)
{
    put_vram32(0, 4, 0x00FFFFFF);
    // No resize first: a resize would choose a converter for format 0.
    set_display_register(DISP_SIZE, 3);
    write_reg(DISP_CONTROL, 0x9);
    EXPECT_TRUE(display_exists());
    EXPECT_EQ(current_line_converter(), nullptr);
    display_redraw();
    write_reg(DISP_START1, 0);
    EXPECT_EQ(headless_present_count(), 0);
    EXPECT_EQ(surface_pixel32(0, 0), 0u);

    write_reg(DISP_CONTROL, 0xD);
    EXPECT_EQ(current_line_converter(), &copy_32);
    EXPECT_EQ(surface_pixel32(0, 0), 0x00FFFFFFu);
}

TEST_F(Frame, FormatTwoDropsAConverterForAnotherScreenFormat)
{
    set_mode(3, 0, 0, 3);
    ASSERT_EQ(current_line_converter(), &copy_32);

    headless_set_host_format(HOST_FORMAT_565);
    write_reg(DISP_CONTROL, 0x9);
    EXPECT_TRUE(display_exists());
    EXPECT_EQ(current_line_converter(), nullptr);

    write_reg(DISP_CONTROL, 0xD);
    EXPECT_EQ(current_line_converter(), &convert_32_to_565);
    write_reg(DISP_CONTROL, 0x9);
    EXPECT_EQ(current_line_converter(), &convert_32_to_565);
}

TEST_F(Frame, PresentedFrameIsStretchedToTheDestination)
{
    // 2 x 2 guest pixels, double width: a 4 x 2 window showing each pixel twice across.
    put_vram32(0, 2, 0x00FF0000, 0x0000FF00 - 0x00FF0000);
    put_vram32(4 * 2, 2, 0x000000FF, 0x00FFFFFF - 0x000000FF);
    set_display_register(DISP_CONTROL, DISP_CONTROL_DOUBLE_WIDTH | 0xD);
    write_reg(DISP_SIZE, (1u << 20) | (1 << 10) | 1);
    write_reg(DISP_CONTROL, DISP_CONTROL_DOUBLE_WIDTH | 0xD);

    const WindowImage window = headless_window_image();
    ASSERT_EQ(window.width, 2);  // the mode change sizes the window to the guest width
    ASSERT_EQ(window.height, 2);
    // dest_rect stays 4 wide from the resize; the window clips it to its own 2 columns.
    EXPECT_EQ(dest_rect.right, 4);
    EXPECT_EQ(window.pixels, (std::vector<uint32_t>{0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF}));
}

}  // namespace

}  // namespace talvo
