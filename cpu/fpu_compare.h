#pragma once
// The floating-point comparison shared by FCMP/EQ and FCMP/GT.
#include <cstdint>

#include "cpu/fpu_shared.h"

enum FcmpResult : uint8_t {
    FCMP_EQUAL,
    FCMP_GREATER,  // Rn > Rm
    FCMP_LESS,     // Rn < Rm
    FCMP_UNORDERED,
    FCMP_INVALID,
};

// Compares Rn with Rm (FRn/FRm or DRn/DRm by precision; m and n are first slots).
FcmpResult fcmp_compare(uint32_t m, uint32_t n, FpPrecision precision = fpu_precision());
// Set V; report when enabled (T unchanged), otherwise clear T.
void fcmp_invalid();
