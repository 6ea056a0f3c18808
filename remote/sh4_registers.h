#pragma once
// The SH-4's registers in the client's numbering: r0-r15, pc, pr, gbr, vbr, mach, macl, sr, fpul,
// fpscr, fr0-fr15, ssr, spc, r0b0-r7b0, r0b1-r7b1.
#include <cstdint>

namespace talvo {

constexpr int GDB_REGISTER_COUNT = 59;
constexpr int GDB_PC = 16;
constexpr int GDB_SR = 22;
constexpr uint32_t SR_RB = 1u << 29;

// The processor keeps one set of R0-R7. The bank SR.RB does not select is kept here for the
// client, so that what it writes to a register of either bank reads back, and setting SR.RB
// swaps the two sets as the processor would.
struct GdbRegisters {
    uint32_t other_bank[8] = {};

    // False for a number out of range.
    bool read(int number, uint32_t* value) const;
    bool write(int number, uint32_t value);
};

}  // namespace talvo
