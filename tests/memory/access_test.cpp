// Access operations: widths, byte order, 64-bit transfers, and accesses at the ends of storage.
#include <gtest/gtest.h>

#include <cstring>

#include "memory/memory_access.h"
#include "cpu/interpreter.h"
#include "memory/memory_map.h"
#include "support/guest_machine.h"

namespace talvo {

namespace {

class MemoryAccess : public GuestMachine {};

TEST_F(MemoryAccess, NarrowReadsAreZeroExtendedAndStorageIsLittleEndian)
{
    write8(0x8C000010, 0x80);
    EXPECT_EQ(read8(0x8C000010), 0x80u);
    write16(0x8C000020, 0x8000);
    EXPECT_EQ(read16(0x8C000020), 0x8000u);

    write8(0x8C000001, 0x12);
    EXPECT_EQ((read32(0x8C000000) >> 8) & 0xFF, 0x12u);
    write16(0x8C000000, 0x000B);
    EXPECT_EQ(ram_buffer[0], 0x0B);
    EXPECT_EQ(ram_buffer[1], 0x00);
    write32(0x8C000100, 0x11223344);
    EXPECT_EQ(ram_buffer[0x100], 0x44);
    EXPECT_EQ(ram_buffer[0x103], 0x11);
    EXPECT_EQ(read16(0x8C000102), 0x1122u);
}

TEST_F(MemoryAccess, UnalignedAccessesUseTheBytesAtTheGivenAddress)
{
    write32(0x8C000201, 0xA1B2C3D4);
    EXPECT_EQ(ram_buffer[0x201], 0xD4);
    EXPECT_EQ(ram_buffer[0x204], 0xA1);
    EXPECT_EQ(read32(0x8C000201), 0xA1B2C3D4u);
    EXPECT_EQ(read16(0x8C000203), 0xA1B2u);
}

TEST_F(MemoryAccess, SixtyFourBitTransfersPutTheLowWordFirst)
{
    write64(0x8C000100, 0x11111111, 0x22222222);
    EXPECT_EQ(read32(0x8C000100), 0x11111111u);
    EXPECT_EQ(read32(0x8C000104), 0x22222222u);
    EXPECT_EQ(read64(0x8C000100), 0x2222222211111111u);
    EXPECT_EQ(read64(0xAC000100), 0x2222222211111111u);  // through another mirror
}

TEST_F(MemoryAccess, SixtyFourBitWriteToRomIsReportedOnceAndStoresNothing)
{
    cpu.pc = 0x8C010000;
    write64(0xA0000000, 0xAAAAAAAA, 0xBBBBBBBB);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0], "C010000: Write AAAAAAAA to unmapped address 0\n");
    EXPECT_EQ(read64(0xA0000000), 0u);
}

TEST_F(MemoryAccess, SixtyFourBitReadOfUnmappedSpaceReportsOnceAndReadsZero)
{
    cpu.pc = 0x8C000000;
    EXPECT_EQ(read64(0x10000008), 0u);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0], "C000000: Read of unmapped address 10000008\n");
}

TEST_F(MemoryAccess, AnAccessAcrossA64KiBPageInsideARowIsContiguous)
{
    write32(0x8C00FFFE, 0x44332211);
    EXPECT_EQ(ram_buffer[0xFFFE], 0x11);
    EXPECT_EQ(ram_buffer[0x10001], 0x44);
    EXPECT_EQ(read32(0x8C00FFFE), 0x44332211u);
    write64(0x8C01FFFC, 0x01020304, 0x05060708);
    EXPECT_EQ(read64(0x8C01FFFC), 0x0506070801020304u);
    EXPECT_TRUE(logged().empty());
}

// Every width at the last bytes of every storage-backed row, through two mirrors: the bytes that
// fall inside the storage are stored and read back, the rest go where their own address leads,
// and nothing touches host memory outside the buffers (the sanitizer build checks that).
TEST_F(MemoryAccess, AccessesAtTheLastBytesOfEveryStorageRowStayInsideTheStorage)
{
    struct Row {
        uint32_t last;  // last guest physical address of the row
        uint8_t* storage;
        uint32_t storage_size;
    };
    const Row rows[] = {
        {0x0CFFFFFF, ram_buffer, RAM_SIZE},
        {0x1E00FFFF, stack_buffer, STACK_SIZE},
        {0x07FFFFFF, vram_buffer, VRAM_SIZE},
        {0x003FFFFF, flash_buffer, FLASH_SIZE},
        {0x001FFFFF, rom_buffer, ROM_SIZE},
    };
    for (const Row& row : rows) {
        for (uint32_t mirror : {0x80000000u, 0xA0000000u}) {
            const uint32_t last = mirror | row.last;
            for (uint32_t back = 0; back < 8; back++) {
                const uint32_t address = last - back;
                write8(address, 0xA5);
                write16(address, 0xB6C7);
                write32(address, 0xD8E9FA0B);
                write64(address, 0x01234567, 0x89ABCDEF);
                (void)read8(address);
                (void)read16(address);
                (void)read32(address);
                (void)read64(address);
                (void)fetch_opcode();
            }
        }
        // The last write was the 64-bit one at last - 7: its high word ends the storage.
        if (row.storage != rom_buffer) {
            EXPECT_EQ(row.storage[row.storage_size - 1], 0x89) << std::hex << row.last;
        }
    }
    // The ROM row never changes, whatever was written.
    for (uint32_t i = 0; i < ROM_SIZE; i += 4096) {
        ASSERT_EQ(rom_buffer[i], 0) << i;
    }
    EXPECT_EQ(rom_buffer[ROM_SIZE - 1], 0);
}

TEST_F(MemoryAccess, AWordAtTheEndOfProgramRamSplitsIntoRamAndTheUnmappedNextPage)
{
    cpu.pc = 0x8C000000;
    write32(0x8CFFFFFE, 0x44332211);
    EXPECT_EQ(ram_buffer[RAM_SIZE - 2], 0x11);
    EXPECT_EQ(ram_buffer[RAM_SIZE - 1], 0x22);
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[0], "C000000: Write 33 to unmapped address D000000\n");
    EXPECT_EQ(logged()[1], "C000000: Write 44 to unmapped address D000001\n");
    EXPECT_EQ(read32(0x8CFFFFFE), 0x00002211u);
}

TEST_F(MemoryAccess, FetchOpcodeReadsTheHalfwordAtPc)
{
    write16(0x8C008300, 0x000B);
    cpu.pc = 0x8C008300;
    EXPECT_EQ(fetch_opcode(), 0x000B);
    cpu.pc = 0xAC008300;
    EXPECT_EQ(fetch_opcode(), 0x000B);
}

}  // namespace

}  // namespace talvo
