#pragma once
// A run of the division step DIV1 Rm,Rn, with ROTCL Rx between the steps or not, done by one host
// routine: the shape libgcc's 32-bit division routines are made of (a quotient bit rotated into
// Rx, the next dividend bit rotated out of it, 32 times over). The x86-64 backend calls it for
// such a run in place of translating each instruction (the division_run shortcut).
#include <cstdint>

namespace talvo {

// The instructions of a run, in order: bit i of `rotcl_at` set when instruction i is ROTCL Rx,
// clear when it is DIV1 Rm,Rn.
struct DivisionRun {
    uint8_t x = 0;
    uint8_t m = 0;
    uint8_t n = 0;
    uint8_t length = 0;  // 1 to MAX_LENGTH instructions
    uint64_t rotcl_at = 0;

    static constexpr int MAX_LENGTH = 64;
    // Packed into two host registers for the call from translated code.
    uint32_t packed_registers() const { return x | m << 4 | n << 8 | static_cast<uint32_t>(length) << 16; }
    static DivisionRun unpack(uint32_t registers, uint64_t rotcl_at);
};

// Whether the run is (ROTCL Rx; DIV1 Rm,Rn) pairs over three distinct registers, the shape whose
// division run_division works out at once (where the remainder starts in range; else it steps).
bool is_division_pairs(const DivisionRun& run);

// Runs the instructions on CpuContext exactly as their routines would, one after the other; pc is
// left alone. A run of (ROTCL Rx; DIV1 Rm,Rn) pairs over three distinct registers whose partial
// remainder starts within the divisor's range, as a division's does, is worked out at once from
// the division it amounts to.
void run_division(const DivisionRun& run);
// The same, called from translated code with the run packed.
void run_division_packed(uint32_t registers, uint64_t rotcl_at);

}  // namespace talvo
