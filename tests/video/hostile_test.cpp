// Whatever the guest writes into the registers, a redraw stays inside video memory and the
// surface (the sanitizer build checks every access) and the display stays consistent.
#include <gtest/gtest.h>

#include "hostile_writes.h"
#include "video_fixture.h"

namespace talvo {

namespace {

using Hostile = VideoTest;

TEST_F(Hostile, RandomRegisterWritesEachFollowedByARedraw)
{
    // Something to read at both ends of video memory.
    put_vram32(0, 0x4000, 0x00808080, 0x01010101);
    put_vram32(VRAM_SIZE - 0x10000, 0x4000, 0x00404040, 0x01010101);
    HostileWrites writes;
    int drawn = 0;
    for (int i = 0; i < 3000; i++) {
        writes.write_one();
        const int before = headless_present_count();
        display_redraw();
        drawn += headless_present_count() - before;

        ASSERT_TRUE(bytes_per_pixel == 2 || bytes_per_pixel == 4) << "write " << i;
        ASSERT_EQ(display_exists(), headless_surface_exists()) << "write " << i;
        if (display_exists()) {
            const HeadlessSurface surface = headless_surface();
            ASSERT_LE(surface.width, 2048) << "write " << i;
            ASSERT_LE(surface.height, 4096) << "write " << i;
        }
    }
    // The run drew real frames, not only skipped ones.
    EXPECT_GT(drawn, 300);
}

}  // namespace

}  // namespace talvo
