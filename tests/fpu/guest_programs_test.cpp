// Guest routines assembled with binutils: FIPR dot products, an FTRV transform and
// double-precision arithmetic through the pair moves, run from load to RTS.
#include <gtest/gtest.h>

#include <string>

#include "fpu/fpu_machine.h"
#include "memory/memory_access.h"

namespace talvo {

namespace {

constexpr uint32_t SENTINEL = 0x8C00FFF0;  // PR on entry: the routine's RTS lands here
constexpr uint32_t OUT = 0x8C020000;

class FpuGuestPrograms : public FpuMachine {
protected:
    void run_program(const char* name)
    {
        load_file(CODE, std::string(FPU_GUEST_DIR) + "/" + name + ".bin");
        cpu.pr = SENTINEL;
        cpu.pc = CODE;
        ASSERT_TRUE(interpret_until(SENTINEL, 10000)) << std::hex << "stopped at 0x" << cpu.pc;
        EXPECT_TRUE(logged().empty());
    }
};

TEST_F(FpuGuestPrograms, DotProductsWithFipr)
{
    run_program("dot_product");
    EXPECT_EQ(read32(OUT), bits_of(70.0f));
    EXPECT_EQ(read32(OUT + 4), bits_of(-1.0f));
    EXPECT_EQ(read32(OUT + 8), bits_of(25.0f));
    EXPECT_EQ(cpu.fpscr, fpscr::I);  // the last FIPR's cause, and the flag of all three
}

TEST_F(FpuGuestPrograms, PointsTransformedWithFtrv)
{
    run_program("transform");
    const float expected[8] = {8, 21, 36, 1, 15, 24, 31, 1};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(read32(OUT + 4 * i), bits_of(expected[i])) << "word " << i;
    }
    EXPECT_EQ(cpu.fpscr & (fpscr::FR | fpscr::SZ), 0u);  // the routine put both modes back
}

TEST_F(FpuGuestPrograms, DoubleArithmeticThroughPairMoves)
{
    run_program("double_arithmetic");
    struct Stored {
        uint32_t offset;
        uint32_t high;
        uint32_t low;
    };
    const Stored doubles[] = {
        {0, hi_of(37.5), lo_of(37.5)},
        {8, 0x3FB99999, 0x9999999A},   // 1 / 10 to nearest
        {16, 0x3FF6A09E, 0x667F3BCD},  // sqrt 2 to nearest
        {24, hi_of(-0.75), lo_of(-0.75)},
        {32, hi_of(7.0), lo_of(7.0)},
    };
    for (const Stored& d : doubles) {
        EXPECT_EQ(read32(OUT + d.offset), d.high) << "high word at +" << d.offset;
        EXPECT_EQ(read32(OUT + d.offset + 4), d.low) << "low word at +" << d.offset;
    }
    EXPECT_EQ(read32(OUT + 40), 37u);          // FTRC of 37.5
    EXPECT_EQ(read32(OUT + 44), 1u);           // FCMP/GT: 2.25 > 1.5
    EXPECT_EQ(read32(OUT + 48), 0x3DCCCCCDu);  // FCNVDS of 0.1 to nearest
    EXPECT_EQ(cpu.fp[0], hi_of(37.5));         // read back with a pair load
    EXPECT_EQ(cpu.fp[1], lo_of(37.5));
}

}  // namespace

}  // namespace talvo
