// Assembled SH-4 routines run through the interpreter from a start PC until they return.
#include <gtest/gtest.h>

#include "memory/memory_access.h"
#include "support/guest_machine.h"

namespace talvo {

namespace {

class GuestRoutines : public GuestMachine {};

constexpr uint32_t LOAD_ADDRESS = 0x8C010000;
constexpr uint32_t RESULTS = 0x8C020000;
constexpr uint32_t STOP_ADDRESS = 0x8C00F000;

uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

TEST_F(GuestRoutines, DivisionNegationDotProductAndRecursion)
{
    load_file(LOAD_ADDRESS, INTEGER_ROUTINES_BIN);
    cpu.pc = LOAD_ADDRESS;
    // The routine returns through PR, so its final RTS lands on STOP_ADDRESS and ends the run.
    cpu.pr = STOP_ADDRESS;
    cpu.r[15] = 0x8C00E000;
    ASSERT_TRUE(interpret_until(STOP_ADDRESS, 100000));
    EXPECT_EQ(cpu.r[15], 0x8C00E000u) << "the stack must be balanced";

    // The host divides the same unsigned pairs to get the expected quotients, so a zero divisor
    // must not be added. The pairs {5, 10} and {0, 9} both give 0.
    const uint32_t divisions[8][2] = {{100, 7},        {0xFFFFFFFF, 1}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x80000000, 3},
                                      {12345678, 1000}, {5, 10},         {0xDEADBEEF, 0x1234},     {0, 9}};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(read32(RESULTS + 4 * i), divisions[i][0] / divisions[i][1]) << "division " << i;
    }
    EXPECT_EQ(read32(RESULTS + 32), 0xFFFFFFFFu);  // -(1) as 64 bits
    EXPECT_EQ(read32(RESULTS + 36), 0xFFFFFFFFu);

    const int16_t a[8] = {1, -2, 3, -4, 5, -6, 7, 32767};
    const int16_t b[8] = {8, 7, 6, 5, 4, 3, 2, 32767};
    int32_t dot = 0;
    // The first seven products add up to 8 and the last is 32767 * 32767 = 1073676289, so the sum
    // 1073676297 still fits in 32 signed bits.
    for (int i = 0; i < 8; i++) dot += a[i] * b[i];
    EXPECT_EQ(static_cast<int32_t>(read32(RESULTS + 40)), dot);
    EXPECT_EQ(read32(RESULTS + 44), fib(15));
    EXPECT_TRUE(logged().empty());
}

}  // namespace

}  // namespace talvo
