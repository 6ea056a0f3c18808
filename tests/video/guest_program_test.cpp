// A guest program sets a mode, draws a pattern into video memory and flips; the frame presented
// in the window must show the pattern, pixel for pixel, on every screen format.
#include <gtest/gtest.h>

#include "video_fixture.h"

namespace talvo {

namespace {

constexpr uint32_t LOAD_ADDRESS = 0x8C010000;
constexpr uint32_t DONE = LOAD_ADDRESS + 0x200;

class GuestFrame : public VideoTest, public ::testing::WithParamInterface<SurfaceFormat> {};

TEST_P(GuestFrame, PresentsTheDrawnPattern)
{
    headless_set_host_format(GetParam());
    load_file(LOAD_ADDRESS, DRAW_PATTERN_BIN);
    ASSERT_FALSE(HasFatalFailure());
    cpu.pc = LOAD_ADDRESS;
    ASSERT_TRUE(interpret_until(DONE, 100000));
    ASSERT_TRUE(logged().empty()) << logged().front();

    EXPECT_EQ(bytes_per_pixel, 4);
    EXPECT_EQ(display_register(DISP_START1), 0x1000u);
    const WindowImage window = headless_window_image();
    ASSERT_EQ(window.width, 16);
    ASSERT_EQ(window.height, 8);
    // Every channel of the pattern is a multiple of 8 (green of 4), so no format loses a bit.
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            EXPECT_EQ(window.pixels[y * 16 + x], 0x800000u | (y * 32) << 8 | (x * 16)) << "x " << x << " y " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, GuestFrame,
                         ::testing::Values(HOST_FORMAT_565, HOST_FORMAT_555, HOST_FORMAT_24, HOST_FORMAT_32));

}  // namespace

}  // namespace talvo
