// Taking the machine's state and putting it back: registers, the retired count, every storage
// area, the display registers and counters, and the display made again from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cpu/cpu_context.h"
#include "memory/memory_access.h"
#include "snapshot/snapshot.h"
#include "video/video_fixture.h"

namespace talvo {

namespace {

class SnapshotTest : public VideoTest {
protected:
    void TearDown() override
    {
        set_instructions_retired(0);
        VideoTest::TearDown();
    }

    // A machine that has run something: a 640 x 480 16-bit frame shown from Video RAM, a few
    // status polls, and bytes in every storage area written through the guest map.
    static void use_the_machine(uint32_t seed)
    {
        for (int i = 0; i < 16; i++) cpu.r[i] = seed * 31 + static_cast<uint32_t>(i);
        cpu.fp[5] = seed;
        cpu.pc = 0x8C010000 + seed * 2;
        cpu.pr = 0x8C020000 + seed;
        set_instructions_retired(1000 + seed);
        for (uint32_t i = 0; i < 64; i++) {
            write32(0x8C010000 + 4 * i, seed ^ (i * 0x01010101u));
            write32(0x8CFFFF00 + 4 * i, seed + i);        // the last page of Program RAM
            write32(0xA5000000 + 4 * i, 0xF81FF81F ^ seed);  // the frame's first pixels
            write32(0xA0200000 + 4 * i, seed * 3 + i);    // Flash ROM
            write32(0x7E00FF00 + 4 * i, seed * 5 + i);    // the stack area's top
        }
        for (int i = 0; i < 7; i++) read_reg(POLL_STATUS);
        write_reg(DISP_SIZE, (479u << 10) | 639u);
        write_reg(DISP_CONTROL, DISP_CONTROL_ON | (1u << 2));  // 16-bit pixels
        write_reg(DISP_START1, 0);
    }
};

TEST_F(SnapshotTest, PuttingAStateBackGivesTheSameMachine)
{
    use_the_machine(7);
    const Snapshot saved = take_snapshot();
    EXPECT_EQ(saved.video.poll_counter, 7u);
    EXPECT_EQ(saved.video.bytes_per_pixel, 2);
    EXPECT_EQ(saved.instructions_retired, 1007u);

    // Everything changed: other values, other pages, the display switched off and a 32-bit format.
    use_the_machine(8);
    write32(0x8C500000, 0x12345678);
    write32(0xA5400000, 0x12345678);
    write_reg(DISP_CONTROL, 3u << 2);
    ASSERT_NE(first_difference(saved, take_snapshot()), "");

    restore_snapshot(saved);
    EXPECT_EQ(first_difference(saved, take_snapshot()), "");
    EXPECT_EQ(read32(0x8C500000), 0u) << "a page the state does not hold is zero again";
    EXPECT_EQ(read32(0xA5400000), 0u);
    EXPECT_EQ(cpu.pc, 0x8C01000Eu);
    EXPECT_EQ(instructions_retired(), 1007u);
    EXPECT_EQ(load_bytes_per_pixel(), 2);
    EXPECT_EQ(poll_counter, 7u);
}

TEST_F(SnapshotTest, TheDisplayIsMadeAgainAndShowsTheFrame)
{
    use_the_machine(1);
    const Snapshot shown = take_snapshot();
    write_reg(DISP_CONTROL, 0);
    ASSERT_FALSE(headless_surface_exists());

    restore_snapshot(shown);
    ASSERT_TRUE(headless_surface_exists());
    const HeadlessSurface surface = headless_surface();
    EXPECT_EQ(surface.width, 640);
    EXPECT_EQ(surface.height, 480);
    const std::vector<uint8_t> top = surface_row(0);
    ASSERT_FALSE(top.empty());
    EXPECT_TRUE(std::any_of(top.begin(), top.begin() + 4 * 128, [](uint8_t b) { return b != 0; }))
        << "the restored frame was drawn";

    // A state with the display off takes the display away.
    write_reg(DISP_CONTROL, 0);
    const Snapshot dark = take_snapshot();
    restore_snapshot(shown);
    restore_snapshot(dark);
    EXPECT_FALSE(headless_surface_exists());
}

TEST(StoragePages, KeepsOnlyPagesThatHoldSomething)
{
    std::vector<uint8_t> live(16 * StoragePages::PAGE_SIZE);
    live[5 * StoragePages::PAGE_SIZE + 17] = 1;
    live[15 * StoragePages::PAGE_SIZE + 4095] = 2;
    const StoragePages area = StoragePages::capture(live.data(), static_cast<uint32_t>(live.size()));
    EXPECT_EQ(area.pages_kept(), 2u);
    EXPECT_EQ(area.page_at(0), nullptr);
    ASSERT_NE(area.page_at(15 * StoragePages::PAGE_SIZE), nullptr);
    EXPECT_EQ(area.page_at(15 * StoragePages::PAGE_SIZE)[4095], 2);
    ASSERT_NE(area.page_at(5 * StoragePages::PAGE_SIZE), nullptr) << "found again after a later page";

    std::vector<uint8_t> other(live.size(), 0xEE);
    area.restore(other.data());
    EXPECT_EQ(other, live);

    std::vector<uint8_t> changed = live;
    changed[9 * StoragePages::PAGE_SIZE + 3] = 7;
    const StoragePages third = StoragePages::capture(changed.data(), static_cast<uint32_t>(changed.size()));
    EXPECT_FALSE(third == area);
    EXPECT_EQ(area.first_difference(third), 9 * StoragePages::PAGE_SIZE + 3);
    EXPECT_EQ(area.first_difference(area), live.size());
}

}  // namespace

}  // namespace talvo
