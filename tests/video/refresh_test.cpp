// Start-up of the display and the refresh thread: the thread draws frames by itself, and it can
// run beside any register writes the guest makes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hostile_writes.h"
#include "video_fixture.h"

namespace talvo {

namespace {

class Refresh : public VideoTest {
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        video_regs_reset();
    }
};

// Waits for the refresh thread to show `rgb` at the window's top-left pixel; false if it never
// does within a generous deadline (the thread redraws every 25 ms).
bool window_shows(uint32_t rgb)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const WindowImage window = headless_window_image();
        if (!window.pixels.empty() && window.pixels[0] == rgb) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(Refresh, DisplayInitSetsTheStartValuesWithoutMakingTheDisplay)
{
    set_display_register(DISP_CONTROL, 0x00800008);
    set_display_register(DISP_SIZE, 0xABC00000);
    display_init();
    EXPECT_EQ(display_register(DISP_CONTROL), 0x00800009u);
    EXPECT_EQ(display_register(DISP_SIZE), 0xABC77E7Fu);
    EXPECT_EQ(bytes_per_pixel, 4);
    EXPECT_FALSE(display_exists());
}

TEST_F(Refresh, ThreadDrawsFramesByItself)
{
    display_init();
    put_vram32(0, 8, 0x00336699);
    // A display that is off: made by the resize, not drawn.
    set_display_register(DISP_CONTROL, 0xC);
    write_reg(DISP_SIZE, (1 << 10) | 3);
    ASSERT_TRUE(display_exists());
    ASSERT_EQ(headless_window_image().pixels[0], 0u);

    // Bit 0 set by a store that ends in DISP_CONTROL's low byte: no mode change, no redraw of
    // its own. Only the refresh thread can show the frame now.
    const int presents = headless_present_count();
    write_reg(DISP_CONTROL - 3, 0x0D000000);
    ASSERT_EQ(display_register(DISP_CONTROL), 0xDu);
    EXPECT_EQ(bytes_per_pixel, 4);
    EXPECT_TRUE(window_shows(0x336699));
    EXPECT_GT(headless_present_count(), presents);
}

TEST_F(Refresh, RandomRegisterWritesBesideTheRunningThread)
{
    display_init();
    put_vram32(0, 0x4000, 0x00808080, 0x01010101);
    put_vram32(VRAM_SIZE - 0x10000, 0x4000, 0x00404040, 0x01010101);
    HostileWrites writes;
    for (int i = 0; i < 2000; i++) {
        writes.write_one();
        if (i % 4 == 0) {
            display_redraw();
        }
        ASSERT_EQ(display_exists(), headless_surface_exists()) << "write " << i;
    }
}

}  // namespace

}  // namespace talvo
