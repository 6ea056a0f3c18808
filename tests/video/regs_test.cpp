// The register block as the guest sees it: start-up values, status registers, access widths,
// offsets past the block, and the writes that change mode, resize and flip.
#include <gtest/gtest.h>

#include <array>

#include "memory/memory_access.h"
#include "video_fixture.h"

namespace talvo {

namespace {

using VideoRegs = VideoTest;

constexpr uint32_t GUEST_REGS = 0xA05F0000;  // the row, seen through the uncached mirror

// The fixture leaves the start values in place, and the reads go through the guest's memory map.
// 0x00077E7F packs x = 0x27F (639) in bits 0-9 and y = 0x1DF (479) in bits 10-19, each one less
// than the size, so it stands for 640 x 480.
TEST_F(VideoRegs, StartValuesThroughTheGuestMap)
{
    EXPECT_EQ(read32(GUEST_REGS + DISP_SIZE), 0x00077E7Fu);
    EXPECT_EQ(read32(GUEST_REGS + DISP_CONTROL), 1u);
    // The block is little-endian, so the byte at offset 1 of 0x00077E7F is 0x7E.
    EXPECT_EQ(read8(GUEST_REGS + DISP_SIZE + 1), 0x7Eu);
    EXPECT_EQ(read32(GUEST_REGS + DISP_START1), 0u);
    EXPECT_EQ(read32(GUEST_REGS + SCAN_CONTROL), 0u);
    // Control 1 holds format 0, which a mode change would turn into 2 bytes per pixel. The 4 shows
    // that setting the start values runs no mode change.
    EXPECT_EQ(bytes_per_pixel, 4);
    EXPECT_FALSE(display_exists());
    EXPECT_EQ(dest_rect.right, 0);
    EXPECT_EQ(dest_rect.bottom, 0);
}

// The start values are merged into the registers: control only gains bit 0 (0x00800008 becomes
// 0x00800009), and size has its low 20 bits replaced while the top 12, here 0xABC, survive.
TEST_F(VideoRegs, StartValuesKeepTheOtherBits)
{
    video_regs_reset();
    set_display_register(DISP_CONTROL, 0x00800008);
    set_display_register(DISP_SIZE, 0xABCFFFFF);
    video_regs_start_values();
    EXPECT_EQ(display_register(DISP_CONTROL), 0x00800009u);
    EXPECT_EQ(display_register(DISP_SIZE), 0xABC77E7Fu);
}

// All four widths share one counter, which starts again after the read that answers 1. Of 250
// reads, numbers 100 and 200 answer 1, and the 50 reads after that are what the counter still
// holds.
TEST_F(VideoRegs, PollStatusAnswersOneOnEveryHundredthRead)
{
    const std::array<uint8_t, 4> widths = {8, 16, 32, 64};
    std::vector<int> ones;
    for (int read = 1; read <= 250; read++) {
        const uint32_t value = read_reg(POLL_STATUS, widths[read % 4]);
        ASSERT_LE(value, 1u);
        if (value == 1) {
            ones.push_back(read);
        }
    }
    EXPECT_EQ(ones, (std::vector<int>{100, 200}));
    EXPECT_EQ(poll_counter, 50u);
}

// Reads through the guest map advance the same count. The hundredth read is 16 bits wide after 99
// of 32 bits, so a change of width does not restart it.
TEST_F(VideoRegs, PollStatusCountsGuestReads)
{
    int ones = 0;
    for (int read = 0; read < 99; read++) {
        ones += static_cast<int>(read32(GUEST_REGS + POLL_STATUS));
    }
    EXPECT_EQ(ones, 0);
    EXPECT_EQ(read16(GUEST_REGS + POLL_STATUS), 1u);
}

struct StatusCase {
    uint32_t offset;
    uint32_t expected;
};

class StatusRead : public VideoTest, public ::testing::WithParamInterface<StatusCase> {};

// The write of all ones comes before each read, so a status offset that stored anything would show
// it in the answer.
TEST_P(StatusRead, AnswersTheSameAtEveryWidthAndIgnoresWrites)
{
    const StatusCase& c = GetParam();
    for (const uint8_t width : {8, 16, 32, 64}) {
        write_reg(c.offset, 0xFFFFFFFF, width);
        EXPECT_EQ(read_reg(c.offset, width), c.expected) << "width " << int(width);
    }
}

// 0x6C00 answers 8 but 0x6C04 answers 0, so the low byte takes part in the match. 0x6000 answers 0
// as well, so a zero low byte is not enough by itself.
INSTANTIATE_TEST_SUITE_P(Offsets, StatusRead,
                         ::testing::Values(StatusCase{FIXED_STATUS, 8}, StatusCase{0x6C00, 8},
                                           StatusCase{0x7F00, 8}, StatusCase{0x6C04, 0},
                                           StatusCase{0x7FFF, 0}, StatusCase{0x6000, 0},
                                           StatusCase{0x0000, 0}, StatusCase{0x688D, 0},
                                           StatusCase{0x6901, 0}));

// Bytes lie in memory as 11 22 33 44. An access may start at any byte: the 32-bit read at 0x8101
// takes 22 33 44 and the zero byte of the next register. A 64-bit access reads as 0 and stores
// nothing.
TEST_F(VideoRegs, EachWidthReadsAndStoresItsBytes)
{
    write_reg(0x8100, 0x44332211);
    EXPECT_EQ(read_reg(0x8100, 8), 0x11u);
    EXPECT_EQ(read_reg(0x8101, 8), 0x22u);
    EXPECT_EQ(read_reg(0x8101, 16), 0x3322u);
    EXPECT_EQ(read_reg(0x8101, 32), 0x00443322u);
    EXPECT_EQ(read_reg(0x8100, 64), 0u);

    // Only the low 16 bits of the value are used: DD goes to 0x8101 and CC to 0x8102, and the
    // bytes on both sides keep 11 and 44.
    write_reg(0x8101, 0xAABBCCDD, 16);
    EXPECT_EQ(read_reg(0x8100), 0x44CCDD11u);
    write_reg(0x8103, 0xAABBCCEE, 8);
    EXPECT_EQ(read_reg(0x8100), 0xEECCDD11u);
    write_reg(0x8100, 0x12345678, 64);
    EXPECT_EQ(read_reg(0x8100), 0xEECCDD11u);
}

// Neighbouring stores of different widths must combine: 06 05 from the 16-bit store and 07 from
// the 8-bit one read back as 0x00070506.
TEST_F(VideoRegs, GuestStoresOfEachWidthReachTheBlock)
{
    write32(GUEST_REGS + 0x8200, 0x01020304);
    write16(GUEST_REGS + 0x8204, 0x0506);
    write8(GUEST_REGS + 0x8206, 0x07);
    EXPECT_EQ(display_register(0x8200), 0x01020304u);
    EXPECT_EQ(display_register(0x8204), 0x00070506u);
}

TEST_F(VideoRegs, AccessesPastTheBlockStayInside)
{
    std::array<uint8_t, DISPLAY_REGS_SIZE> before;
    std::memcpy(before.data(), display_regs, DISPLAY_REGS_SIZE);

    // The block ends at 0x8FFF, so 0x9000 is the first offset past it. 0xFFFFFFFF covers the case
    // where offset plus access size wraps round 32 bits and would look small to a bounds check
    // that adds first.
    for (const uint32_t offset : {0x9000u, 0x9001u, 0xFFFCu, 0xFFFFu, 0xFFFFFu, 0xFFFFFFFFu}) {
        for (const uint8_t width : {8, 16, 32, 64}) {
            write_reg(offset, 0xFFFFFFFF, width);
            EXPECT_EQ(read_reg(offset, width), 0u) << std::hex << offset;
        }
    }
    EXPECT_EQ(std::memcmp(before.data(), display_regs, DISPLAY_REGS_SIZE), 0);

    // Starting in the last bytes: the bytes inside are stored and read, the rest are dropped.
    write_reg(0x8FFE, 0xDDCCBBAA);
    EXPECT_EQ(display_regs[0xFFE], 0xAA);
    EXPECT_EQ(display_regs[0xFFF], 0xBB);
    EXPECT_EQ(read_reg(0x8FFE), 0x0000BBAAu);
    EXPECT_EQ(read_reg(0x8FFF, 16), 0x00BBu);
    // The two dropped bytes, CC and DD, must not wrap round to the start of the block.
    EXPECT_EQ(display_regs[0], 0);
}

TEST_F(VideoRegs, WritesThatDoNotStartAtARegisterTriggerNothing)
{
    // With the start values a mode change would set 2 bytes per pixel and make a display.
    write_reg(DISP_CONTROL + 1, 0xAB, 8);
    EXPECT_EQ(display_register(DISP_CONTROL), 0xAB01u);
    EXPECT_EQ(bytes_per_pixel, 4);
    EXPECT_FALSE(display_exists());

    // A 32-bit store at 0x8041 ends in DISP_CONTROL's low byte; a 16-bit store at 0x805D
    // changes y without a resize.
    write_reg(DISP_CONTROL - 3, 0x0D000000);
    // Bytes 1 and 2 of 0x00077E7F become 01 and 0C, giving 0x000C017F: y is now 768 and x 383, yet
    // the destination stays empty because the store did not start at DISP_SIZE.
    write_reg(DISP_SIZE + 1, 0x0C01, 16);
    EXPECT_EQ(display_register(DISP_CONTROL), 0xAB0Du);
    EXPECT_EQ(display_register(DISP_SIZE), 0x000C017Fu);
    EXPECT_EQ(bytes_per_pixel, 4);
    EXPECT_FALSE(display_exists());
    EXPECT_EQ(dest_rect.right, 0);
}

struct ModeCase {
    uint32_t control;
    int8_t bytes_per_pixel_before;
    int8_t bytes_per_pixel_after;
    bool exists_after;
};

class ModeChange : public VideoTest, public ::testing::WithParamInterface<ModeCase> {};

// Bit 0 of control switches the display on, and bits 2-3 hold the format. The first write makes a
// display, so that the cases with bit 0 clear have one to release; the second sets the bytes per
// pixel the case starts from.
TEST_P(ModeChange, SetsBytesPerPixelAndRebuildsOrReleases)
{
    const ModeCase& c = GetParam();
    write_reg(DISP_CONTROL, 0x1);
    ASSERT_TRUE(display_exists());
    write_reg(DISP_CONTROL, c.bytes_per_pixel_before == 4 ? 0xD : 0x1);
    ASSERT_EQ(bytes_per_pixel, c.bytes_per_pixel_before);
    // Counted after both preparing writes, because each of them draws a frame of its own.
    const int presents = headless_present_count();

    write_reg(DISP_CONTROL, c.control);
    EXPECT_EQ(bytes_per_pixel, c.bytes_per_pixel_after);
    EXPECT_EQ(display_exists(), c.exists_after);
    EXPECT_EQ(headless_surface_exists(), c.exists_after);
    // Switched on: rebuilt at 640 x 480 and drawn at once. Switched off: released, not drawn.
    EXPECT_EQ(headless_present_count(), presents + (c.exists_after ? 1 : 0));
    if (c.exists_after) {
        EXPECT_EQ(headless_surface().width, 640);
        EXPECT_EQ(headless_surface().height, 480);
        EXPECT_EQ(headless_window_image().width, 640);
    }
}

// Controls 0x9 and 0x8 carry format 2, which leaves bytes per pixel as they were. That is why 0x9
// appears with both 4 and 2 before it.
INSTANTIATE_TEST_SUITE_P(Formats, ModeChange,
                         ::testing::Values(ModeCase{0x1, 4, 2, true}, ModeCase{0x5, 4, 2, true},
                                           ModeCase{0xD, 2, 4, true}, ModeCase{0x9, 4, 4, true},
                                           ModeCase{0x9, 2, 2, true}, ModeCase{0x0, 4, 2, false},
                                           ModeCase{0xC, 2, 4, false}, ModeCase{0x8, 4, 4, false}));

// Format 2 keeps the converter chosen for format 3, while format 1 replaces it. Each step depends
// on the state left by the write before it.
TEST_F(VideoRegs, ModeChangeFollowsFormatWithConverter)
{
    write_reg(DISP_CONTROL, 0xD);
    EXPECT_EQ(current_line_converter(), &copy_32);
    write_reg(DISP_CONTROL, 0x9);
    EXPECT_EQ(current_line_converter(), &copy_32);
    EXPECT_EQ(bytes_per_pixel, 4);
    write_reg(DISP_CONTROL, 0x5);
    EXPECT_EQ(current_line_converter(), &convert_16_to_32);
    write_reg(DISP_CONTROL, 0x0);
    EXPECT_FALSE(display_exists());
    EXPECT_EQ(bytes_per_pixel, 2);
}

TEST_F(VideoRegs, SixtyFourBitWriteStoresNothingButChangesMode)
{
    write_reg(DISP_CONTROL, 0x0);
    ASSERT_EQ(bytes_per_pixel, 2);
    set_display_register(DISP_CONTROL, 0xD);
    // The mode change works from the stored register, not from the value written. The stored 0xD
    // gives 4 bytes per pixel and a display; the written 0x0 would have given 2 and none.
    video_regs_write(DISP_CONTROL, 0x0, 64);
    EXPECT_EQ(display_register(DISP_CONTROL), 0xDu);
    EXPECT_EQ(bytes_per_pixel, 4);
    EXPECT_TRUE(display_exists());
    EXPECT_EQ(read_reg(DISP_CONTROL, 64), 0u);
}

struct ResizeCase {
    uint32_t control;
    uint32_t scan;
    uint32_t size;
    HostRect rect;
    int window_width;
    int window_height;
};

class Resize : public VideoTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(Resize, SetsDestinationAndMakesTheDisplayWithoutDrawing)
{
    const ResizeCase& c = GetParam();
    // These two are set directly, so no mode change runs and the write to DISP_SIZE alone has to
    // make the display.
    set_display_register(DISP_CONTROL, c.control);
    set_display_register(SCAN_CONTROL, c.scan);
    const int presents = headless_present_count();

    write_reg(DISP_SIZE, c.size);
    EXPECT_EQ(dest_rect.left, c.rect.left);
    EXPECT_EQ(dest_rect.top, c.rect.top);
    EXPECT_EQ(dest_rect.right, c.rect.right);
    EXPECT_EQ(dest_rect.bottom, c.rect.bottom);
    EXPECT_TRUE(display_exists());
    const WindowImage window = headless_window_image();
    EXPECT_EQ(window.width, c.window_width);
    EXPECT_EQ(window.height, c.window_height);
    EXPECT_EQ(headless_surface().width, c.window_width);
    EXPECT_EQ(headless_surface().height, c.window_height);
    // Unlike a mode change or a flip, a resize presents no frame.
    EXPECT_EQ(headless_present_count(), presents);
}

// Sizes are one more than their fields: 0x0003BD3F has x = 319 and y = 239, which gives 320 x 240.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Resize,
    ::testing::Values(
        // Display off: made all the same.
        ResizeCase{0x0, 0, 0x0003BD3F, {0, 0, 320, 240}, 320, 240},
        ResizeCase{0x1, 0, 0x00077E7F, {0, 0, 640, 480}, 640, 480},
        // Double width: the rectangle and the window are 640 wide.
        ResizeCase{0x00800001, 0, 0x0003BD3F, {0, 0, 640, 240}, 640, 240},
        // Two fields: the rectangle doubles once, the window and surface twice.
        ResizeCase{0x1, 0x10, 0x0003BD3F, {0, 0, 320, 480}, 320, 960},
        // Modulus plays no part in the size.
        ResizeCase{0x1, 0, 0x3FF00000 | (9 << 10) | 19, {0, 0, 20, 10}, 20, 10}));

// The first display is 640 x 480, so a surface of 200 x 100 proves that the old one was not kept.
TEST_F(VideoRegs, ResizeReplacesAnExistingDisplay)
{
    set_mode(639, 479, 0, 3);
    write_reg(DISP_SIZE, (99 << 10) | 199);
    EXPECT_TRUE(display_exists());
    EXPECT_EQ(headless_surface().width, 200);
    EXPECT_EQ(headless_surface().height, 100);
}

TEST_F(VideoRegs, FlipWithoutDisplayOnlyStores)
{
    write_reg(DISP_START1, 0x00200000);
    EXPECT_EQ(display_register(DISP_START1), 0x00200000u);
    EXPECT_FALSE(display_exists());
    EXPECT_EQ(headless_present_count(), 0);
}

TEST_F(VideoRegs, FlipRedrawsAtOnceAndTheSecondStartDoesNot)
{
    set_mode(3, 1, 0, 3);
    put_vram32(0x1000, 4, 0x00112233);
    const int presents = headless_present_count();

    write_reg(DISP_START2, 0x1000);
    EXPECT_EQ(headless_present_count(), presents);
    // This already makes the register 0x1000. The later full write stores the same value and still
    // redraws, so a redraw depends on where a write starts and not on whether the value changes.
    write_reg(DISP_START1 + 1, 0x10, 8);  // covers DISP_START1 without starting at it
    EXPECT_EQ(headless_present_count(), presents);

    write_reg(DISP_START1, 0x1000);
    EXPECT_EQ(headless_present_count(), presents + 1);
    EXPECT_EQ(surface_pixel32(0, 0), 0x00112233u);
    EXPECT_EQ(headless_window_image().pixels[0], 0x112233u);
}

TEST_F(VideoRegs, DisplaySwitchedOffByAWriteAtAnotherOffsetKeepsTheLastPicture)
{
    set_mode(3, 1, 0, 3);
    put_vram32(0, 4, 0x00445566);
    display_redraw();
    ASSERT_EQ(headless_window_image().pixels[0], 0x445566u);
    const int presents = headless_present_count();

    // The mode change would have released the display. Here it stays, but with bit 0 clear neither
    // a redraw nor a flip presents anything.
    write_reg(DISP_CONTROL - 3, 0x00000000);  // clears bit 0 without a mode change
    EXPECT_TRUE(display_exists());
    // White pixels in video memory make an unwanted redraw visible, since the window must still
    // show the earlier colour.
    put_vram32(0, 4, 0x00FFFFFF);
    display_redraw();
    write_reg(DISP_START1, 0);
    EXPECT_EQ(headless_present_count(), presents);
    EXPECT_EQ(headless_window_image().pixels[0], 0x445566u);
}

}  // namespace

}  // namespace talvo
