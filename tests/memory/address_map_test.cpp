// The address map: mirrors, read-only ROM, the fixed-answer rows and the unmapped reports.
#include <gtest/gtest.h>

#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "support/guest_machine.h"

namespace talvo {

namespace {

// Reads and writes guest addresses through the access routines and checks the answers against the
// host buffers behind them and the log of unmapped accesses. The first tests fix what a guest
// sees: mirrors, repeated storage, read-only ROM and constant answers. The later ones look at the
// page entries that lead an access to storage or to a handler, comparing them with the rows of
// region_table and following when they are filled and cleared. The rows and page tables are shared
// state, so a test that replaces a handler has to put the old one back.
class AddressMap : public GuestMachine {};

// The top 3 bits select the mirror and the low 29 bits the byte: mirror 4 gives 0x8C0000E0, the
// address written, and mirror 7 gives 0xEC0000E0. The second write goes in through a different
// mirror, to show that writes are folded as well.
TEST_F(AddressMap, TheEightMirrorsOfAnAddressAreOneByte)
{
    write8(0x8C0000E0, 0x5A);
    for (uint32_t mirror = 0; mirror < 8; mirror++) {
        EXPECT_EQ(read8((mirror << 29) | 0x0C0000E0), 0x5Au) << "mirror " << mirror;
    }
    write8(0xAC0000E0, 0x33);
    EXPECT_EQ(ram_buffer[0xE0], 0x33);
    EXPECT_EQ(read8(0x0C0000E0), 0x33u);
    EXPECT_TRUE(logged().empty());
}

TEST_F(AddressMap, EachStorageRowReachesItsOwnBuffer)
{
    struct Case {
        uint32_t address;
        uint8_t* storage;
        uint32_t offset;
    };
    // Offsets count from the start of the row once the mirror bits are gone: 0x7E000000 becomes
    // 0x1E000000, the first stack byte, and 0xA5012345 becomes 0x05012345, which is 0x12345 into
    // video RAM.
    const Case cases[] = {
        {0x8C123456, ram_buffer, 0x123456},
        {0x7E000000, stack_buffer, 0},
        {0x1E00FFFF, stack_buffer, 0xFFFF},
        {0xA5012345, vram_buffer, 0x12345},
        {0x00200010, flash_buffer, 0x10},
    };
    // Starts at 1 and changes with each case, so neither zeroed storage nor the byte of an earlier
    // case can pass for a hit.
    uint8_t value = 1;
    for (const Case& c : cases) {
        write8(c.address, value);
        EXPECT_EQ(c.storage[c.offset], value) << std::hex << c.address;
        value++;
    }
}

TEST_F(AddressMap, VideoRamAndFlashRepeatTheirStorageOverTheRestOfTheirRows)
{
    write32(0x85000100, 0xCAFEF00D);
    // The copies lie 0x800000 apart or a multiple of it, and each must show the one word written.
    EXPECT_EQ(read32(0x85800100), 0xCAFEF00Du);
    EXPECT_EQ(read32(0x87000100), 0xCAFEF00Du);
    EXPECT_EQ(read32(0x87800100), 0xCAFEF00Du);
    // Written through the upper copy and read 0x100000 lower, so the repeat is checked for writes
    // too.
    write16(0x00300020, 0xBEEF);
    EXPECT_EQ(read16(0x00200020), 0xBEEFu);
    EXPECT_TRUE(logged().empty());
}

TEST_F(AddressMap, RomIsReadOnlyAndAWriteIsReportedAsUnmapped)
{
    cpu.pc = 0x8C010000;
    write32(0xA0000000, 0x12345678);
    EXPECT_EQ(read32(0xA0000000), 0u);
    EXPECT_EQ(rom_buffer[0], 0);
    // One entry for a write and a read: reading ROM is mapped and reports nothing, only the write
    // does.
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0], "C010000: Write 12345678 to unmapped address 0\n");
}

TEST_F(AddressMap, UnmappedReadsYieldZeroAndReportWithMaskedAddresses)
{
    cpu.pc = 0xAC010002;  // the report masks the PC to 29 bits
    EXPECT_EQ(read32(0x0D000000), 0u);
    EXPECT_EQ(read16(0x10000000), 0u);
    // 0xF0000004 loses its top 3 bits and is reported as 10000004.
    EXPECT_EQ(read8(0xF0000004), 0u);  // mirror bits of the address are dropped too
    ASSERT_EQ(logged().size(), 3u);
    EXPECT_EQ(logged()[0], "C010002: Read of unmapped address D000000\n");
    EXPECT_EQ(logged()[1], "C010002: Read of unmapped address 10000000\n");
    EXPECT_EQ(logged()[2], "C010002: Read of unmapped address 10000004\n");
}

TEST_F(AddressMap, UnmappedWritesReportTheValueAtTheWidthOfTheWrite)
{
    cpu.pc = 0x8C000010;
    // The values are wider than the writes on purpose: only 7F and 2345 may be reported, so the
    // upper bits have to be cut off before the report is made.
    write8(0x10000000, 0xFFFFFF7F);
    write16(0x10000002, 0x12345);
    write32(0x10000004, 0xDEADBEEF);
    ASSERT_EQ(logged().size(), 3u);
    EXPECT_EQ(logged()[0], "C000010: Write 7F to unmapped address 10000000\n");
    EXPECT_EQ(logged()[1], "C000010: Write 2345 to unmapped address 10000002\n");
    EXPECT_EQ(logged()[2], "C000010: Write DEADBEEF to unmapped address 10000004\n");
}

TEST_F(AddressMap, FixedAnswerRowsNeverReport)
{
    struct Case {
        uint32_t address;
        uint32_t read8_value, read16_value, read32_value;
    };
    const Case cases[] = {
        {0xA3000000, 0xFF, 0x00FF, 0x000000FF},  // Sys Devices
        {0xFF000000, 0, 0, 0},                   // SH-4 control registers fall on Memory Regs
        {0xFFFFFFF0, 0, 0, 0},
        {0x14000000, 0, 0, 0},  // Expansion Port
        {0x00700000, 0, 0, 0},  // Sound
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read8(c.address), c.read8_value) << std::hex << c.address;
        EXPECT_EQ(read16(c.address), c.read16_value) << std::hex << c.address;
        EXPECT_EQ(read32(c.address), c.read32_value) << std::hex << c.address;
        // Reading again after a write shows that these rows store nothing; the answer stays the
        // same.
        write32(c.address, 0x12345678);
        EXPECT_EQ(read32(c.address), c.read32_value) << std::hex << c.address;
    }
    EXPECT_EQ(read64(0xA3000000), 0xFFu);
    EXPECT_TRUE(logged().empty());
}

TEST_F(AddressMap, PageTablesMatchTheRowSearchForEveryPage)
{
    // The entries the tables are entered with must agree with a plain search of the rows for
    // every page.
    for (uint32_t page = 0; page < PAGE_COUNT; page++) {
        // Pages are 64 KiB and the page number includes the mirror bits, so each mirror of a row
        // has entries of its own.
        const uint32_t address = page << 16;
        const MemoryRegion* region = find_region(address);
        const PageEntry& read = entered_page(page, false);
        const PageEntry& write = entered_page(page, true);
        // The last row of region_table is the one find_region gives for addresses that no other
        // row covers.
        if (region == &region_table[REGION_COUNT - 1]) {
            // Unmapped: the all-zero entry, which the access routines serve with unmapped_io.
            EXPECT_EQ(read.storage, nullptr) << std::hex << address;
            EXPECT_EQ(read.handler, nullptr) << std::hex << address;
            EXPECT_EQ(write.handler, nullptr) << std::hex << address;
            continue;
        }
        EXPECT_EQ(read.storage != nullptr, region->storage != nullptr) << std::hex << address;
        if (region->storage == nullptr) {
            EXPECT_EQ(read.handler, region->handler) << std::hex << address;
            // The entry's base carries the page's mirror bits on top of the row's first address,
            // so one subtraction from the full guest address gives the offset in the row, with no
            // masking.
            EXPECT_EQ(address - read.base, (address & 0x1FFFFFFF) - region->first) << std::hex << address;
        }
        // A read-only row keeps its storage in the read entry and leaves the write entry all zero,
        // which sends writes down the unmapped path.
        if (region->read_only) {
            EXPECT_EQ(write.storage, nullptr);
            EXPECT_EQ(write.handler, nullptr) << "unmapped for writes";
        } else {
            EXPECT_EQ(write.storage, read.storage);
        }
    }
}

// Entries are entered on first use, so that start-up touches no table page; the tables the
// translated code reads must then hold them, and a change of the rows must clear them.
TEST_F(AddressMap, PagesAreEnteredOnFirstUseAndClearedWhenTheRowsChange)
{
    const uint32_t vram = 0xA5010000;
    const uint32_t video_regs = 0xA05F8000;
    ASSERT_EQ(read_pages[vram >> 16].storage, nullptr) << "nothing entered before the first access";
    write32(vram + 8, 0xCAFEF00D);
    EXPECT_NE(write_pages[vram >> 16].storage, nullptr);
    EXPECT_EQ(read_pages[vram >> 16].storage, nullptr) << "a write enters the write entry only";
    EXPECT_EQ(read32(vram + 8), 0xCAFEF00Du);
    // The read made the line before has filled the read entry, and both entries must lead to the
    // same storage.
    EXPECT_EQ(read_pages[vram >> 16].storage, write_pages[vram >> 16].storage);

    (void)read32(video_regs);
    ASSERT_NE(read_pages[video_regs >> 16].handler, nullptr);
    // Static, so that the lambda below can set it without a capture.
    static uint32_t served;
    // Kept so that the row can be restored; the replacement would otherwise stay in the shared
    // table after this test.
    const IoHandler before = read_pages[video_regs >> 16].handler;
    // Returns the offset it is given, so the value read shows how the address was translated:
    // 0xA05F8004 loses its mirror bits and lies 0x8004 into a row starting at 0x005F0000.
    register_io_handler("Video Regs", [](uint32_t offset, uint32_t, uint8_t, bool) { return served = offset; });
    EXPECT_EQ(read32(video_regs + 4), 0x8004u) << "the page used before serves its next access by the new handler";
    EXPECT_EQ(served, 0x8004u);
    register_io_handler("Video Regs", before);
    EXPECT_EQ(read_pages[video_regs >> 16].handler, nullptr) << "entries are cleared, to be entered again";

    // Unmapped pages and writes to ROM stay all zero however often they are used.
    logged().clear();
    (void)read32(0x10000000);
    write32(0x80000000, 1);
    EXPECT_EQ(read_pages[0x10000000 >> 16].handler, nullptr);
    EXPECT_EQ(write_pages[0x80000000 >> 16].handler, nullptr);
    EXPECT_EQ(write_pages[0x80000000 >> 16].storage, nullptr);
    // One report for the read and one for the ROM write; the log was emptied just before them.
    EXPECT_EQ(logged().size(), 2u);
}

// Tests start many machines in one process: a later memory_init must hand out zeroed storage
// again, in the same place, whatever was written before and wherever.
TEST_F(AddressMap, ASecondInitStartsFromZeroedStorageInTheSamePlace)
{
    struct Area {
        uint8_t* storage;
        uint32_t size;
    };
    // Records the buffer addresses before the second memory_init, for the comparison at the end.
    const Area areas[] = {
        {ram_buffer, RAM_SIZE}, {vram_buffer, VRAM_SIZE}, {rom_buffer, ROM_SIZE},
        {flash_buffer, FLASH_SIZE}, {stack_buffer, STACK_SIZE},
    };
    for (const Area& area : areas) {
        // Marks the start, middle and end of each area, so clearing only part of it is noticed.
        // Writing through the host pointers also reaches ROM, which a guest write cannot change.
        area.storage[0] = 0x11;
        area.storage[area.size / 2 + 7] = 0x22;
        area.storage[area.size - 1] = 0x33;
    }
    ASSERT_TRUE(memory_init());
    for (const Area& area : areas) {
        EXPECT_EQ(area.storage[0], 0);
        EXPECT_EQ(area.storage[area.size / 2 + 7], 0);
        EXPECT_EQ(area.storage[area.size - 1], 0);
    }
    EXPECT_EQ(region_table[0].storage, areas[0].storage) << "translated code may hold the address";
    EXPECT_EQ(ram_buffer, areas[0].storage);
    EXPECT_EQ(vram_buffer, areas[1].storage);
    // The last byte of program RAM, set to 0x33 above, now read by the guest's route: the mapping
    // must work after the second start as well.
    EXPECT_EQ(read8(0x8CFFFFFF), 0u);
}

}  // namespace

}  // namespace talvo
