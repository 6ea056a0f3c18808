#pragma once
// The floating-point comparison shared by FCMP/EQ and FCMP/GT.
#include <cstdint>

#include "cpu/fpu_shared.h"

namespace talvo {

enum class FcmpResult : uint8_t {
    equal,
    greater,  // Rn > Rm
    less,     // Rn < Rm
    unordered,
    invalid,
};

// Compares Rn with Rm (FRn/FRm or DRn/DRm by precision; m and n are first slots).
FcmpResult fcmp_compare(uint32_t m, uint32_t n, FpPrecision precision = fpu_precision());
// Set V; report when enabled (T unchanged), otherwise clear T.
void fcmp_invalid();

}  // namespace talvo
