#pragma once
// Where the debugger's text departs from the syntax column of instruction_set.inc. The code view
// keeps the system's own terse assembler form, which names a few instructions differently from
// the processor manual and hides the register of the cache hints.
#include <string_view>

namespace talvo {

struct HouseName {
    std::string_view manual;  // the mnemonic as the syntax column writes it
    std::string_view shown;   // the mnemonic the code view prints
    bool operands = true;     // false: the operands are not printed
};

inline constexpr HouseName house_names[] = {
    {"DMULS.L", "MULS.L"},
    {"DMULU.L", "MULU.L"},
    // Loads of MACH, MACL, PR, FPUL and FPSCR are written like those of the control registers;
    // the memory forms of LDC, STC and STS carry no size.
    {"LDS", "LDC"},
    {"LDS.L", "LDC"},
    {"LDC.L", "LDC"},
    {"STC.L", "STC"},
    {"STS.L", "STS"},
    {"MOVCA.L", "MOVCA"},
    {"TAS.B", "TAS"},
    {"LDTLB", "LTLB"},
    {"BT/S", "BTS"},
    // Of the byte operations on @(R0,GBR), only AND.B keeps its size.
    {"TST.B", "TST"},
    {"OR.B", "OR"},
    {"XOR.B", "XOR"},
    {"SHLL2", "SHL2"},
    {"SHLL8", "SHL8"},
    {"SHLL16", "SHL16"},
    {"PREF", "PREF", false},
    {"OCBI", "OCBI", false},
    {"OCBP", "OCBP", false},
    {"OCBWB", "OCBWB", false},
};

// The rows whose FRm / FRn operands are the double DR(field / 2) when FPSCR.PR = 1, as their
// routines compute in double precision then. The other FR rows (FMAC, FLDI0, FLDI1, FLDS, FSTS)
// are single precision whatever PR says; the FMOV rows follow SZ instead.
inline constexpr std::string_view precision_rows[] = {
    "FADD", "FSUB", "FMUL", "FDIV", "FCMP/EQ", "FCMP/GT", "FSQRT", "FNEG", "FABS", "FLOAT", "FTRC",
};

}  // namespace talvo
