// FLOAT, FTRC, FCNVSD and FCNVDS: exactness, rounding, saturation and the special operands.
#include <gtest/gtest.h>

#include "fpu/fpu_machine.h"

namespace talvo {

namespace {

using namespace fpscr;

// The register field sits in bits 8 to 11 of these opcodes. It is 2 here, so a single lives in
// slot 2 and a double in slots 2 and 3, high word first. Cases spelled 0xF3xx carry field 3 and
// must still use the pair 2 and 3.
constexpr uint16_t FLOAT_FR2 = 0xF22D;
constexpr uint16_t FTRC_FR2 = 0xF23D;
constexpr uint16_t FCNVSD_DR2 = 0xF2AD;
constexpr uint16_t FCNVDS_DR2 = 0xF2BD;
// All six cause bits set, the same mask as fpscr::CAUSE. A case that starts with it and lists no
// conditions must end with those bits clear, which shows that the instruction wipes causes left by
// an earlier one.
constexpr uint32_t STALE_CAUSE = 0x0003F000;

class FpuConvert : public FpuMachine {};

// The source is FPUL and the result goes to the register file. No case sets fpul_after, so check()
// also demands that FPUL keeps its value.
TEST_F(FpuConvert, FloatFromFpul)
{
    const FpuCase cases[] = {
        {.name = "-1 to single", .opcode = FLOAT_FR2, .fpscr = STALE_CAUSE, .expect = {{2, 0xBF800000}},
         .fpul = 0xFFFFFFFF},
        {.name = "-1 to double", .opcode = FLOAT_FR2, .fpscr = PR, .expect = {{2, 0xBFF00000}, {3, 0}}, .fpul = 0xFFFFFFFF},
        {.name = "odd field names the pair below", .opcode = 0xF32D, .fpscr = PR, .expect = {{2, 0xC1E00000}, {3, 0}},
         .fpul = 0x80000000},
        {.name = "-2^31 to single is exact", .opcode = FLOAT_FR2, .expect = {{2, 0xCF000000}}, .fpul = 0x80000000},
        {.name = "2^24 + 1 toward zero", .opcode = FLOAT_FR2, .fpscr = RTZ, .expect = {{2, 0x4B800000}}, .conditions = I,
         .fpul = 0x01000001},
        {.name = "2^24 + 3 to nearest ties to even", .opcode = FLOAT_FR2, .expect = {{2, 0x4B800002}}, .conditions = I,
         .fpul = 0x01000003},
        {.name = "2^24 + 3 toward zero", .opcode = FLOAT_FR2, .fpscr = RTZ, .expect = {{2, 0x4B800001}},
         .conditions = I, .fpul = 0x01000003},
        {.name = "never reported, even with I enabled", .opcode = FLOAT_FR2, .fpscr = ENABLE_I, .expect = {{2, 0x4B800000}},
         .conditions = I, .fpul = 0x01000001},
        {.name = "24 significant bits are exact", .opcode = FLOAT_FR2, .fpscr = RTZ, .expect = {{2, 0x4B7FFFFF}},
         .fpul = 0x00FFFFFF},
    };
    // check() refills all 32 slots and sets FPSCR, FPUL and T before running, so the order of the
    // cases doesn't matter.
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// The direction is reversed: the slots are the source and must survive unchanged, and FPUL takes
// the result. A case without fpul_after expects FPUL to keep its default 0xDEADBEEF.
TEST_F(FpuConvert, TruncateToFpul)
{
    // The range test applies to the truncated value. Double -2147483648.5 becomes -2^31 and fits,
    // while -2147483649 doesn't and sets V. Singles near 2^31 are coarser: the next one below
    // -2^31 is 256 away. Positive overflow gives 0x7FFFFFFF, and a NaN of either sign gives
    // 0x80000000. A dropped fraction raises nothing, so 1.99 expects no I. A NaN with its top
    // fraction bit clear is the quiet kind here.
    const FpuCase cases[] = {
        {.name = "-1.5 truncates to -1", .opcode = FTRC_FR2, .fpscr = STALE_CAUSE | RTZ, .slots = {{2, bits_of(-1.5f)}},
         .fpul_after = 0xFFFFFFFF},
        {.name = "1.99 to 1 under round to nearest too", .opcode = FTRC_FR2, .slots = {{2, bits_of(1.99f)}}, .fpul_after = 1},
        {.name = "3e9 saturates with V", .opcode = FTRC_FR2, .slots = {{2, bits_of(3.0e9f)}}, .conditions = V,
         .fpul_after = 0x7FFFFFFF},
        {.name = "3e9 with V enabled reports and keeps FPUL", .opcode = FTRC_FR2, .fpscr = ENABLE_V,
         .slots = {{2, bits_of(3.0e9f)}}, .conditions = V, .report = true},
        {.name = "2^31 saturates", .opcode = FTRC_FR2, .slots = {{2, 0x4F000000}}, .conditions = V, .fpul_after = 0x7FFFFFFF},
        {.name = "-2^31 converts", .opcode = FTRC_FR2, .slots = {{2, 0xCF000000}}, .fpul_after = 0x80000000},
        {.name = "-2^31 - 256 saturates", .opcode = FTRC_FR2, .slots = {{2, 0xCF000001}}, .conditions = V,
         .fpul_after = 0x80000000},
        {.name = "a quiet NaN gives the negative limit", .opcode = FTRC_FR2, .slots = {{2, 0x7F800001}}, .conditions = V,
         .fpul_after = 0x80000000},
        {.name = "a negative signalling NaN too", .opcode = FTRC_FR2, .slots = {{2, 0xFFC00000}}, .conditions = V,
         .fpul_after = 0x80000000},
        {.name = "+inf", .opcode = FTRC_FR2, .slots = {{2, 0x7F800000}}, .conditions = V, .fpul_after = 0x7FFFFFFF},
        {.name = "-inf", .opcode = FTRC_FR2, .slots = {{2, 0xFF800000}}, .conditions = V, .fpul_after = 0x80000000},
        {.name = "a denormal gives 0 without E", .opcode = FTRC_FR2, .slots = {{2, 0x80000001}}, .fpul_after = 0},
        {.name = "double -2147483648.5 converts", .opcode = FTRC_FR2, .fpscr = PR,
         .slots = {{2, hi_of(-2147483648.5)}, {3, lo_of(-2147483648.5)}}, .fpul_after = 0x80000000},
        {.name = "double -2147483649 saturates", .opcode = FTRC_FR2, .fpscr = PR,
         .slots = {{2, hi_of(-2147483649.0)}, {3, lo_of(-2147483649.0)}}, .conditions = V, .fpul_after = 0x80000000},
        {.name = "double 2147483647.75 converts", .opcode = 0xF33D, .fpscr = PR,
         .slots = {{2, hi_of(2147483647.75)}, {3, lo_of(2147483647.75)}}, .fpul_after = 0x7FFFFFFF},
        {.name = "double 2^31 saturates", .opcode = FTRC_FR2, .fpscr = PR, .slots = {{2, hi_of(2147483648.0)}, {3, 0}},
         .conditions = V, .fpul_after = 0x7FFFFFFF},
        {.name = "double 1e300 saturates", .opcode = FTRC_FR2, .fpscr = PR, .slots = {{2, hi_of(-1e300)}, {3, lo_of(-1e300)}},
         .conditions = V, .fpul_after = 0x80000000},
        {.name = "double NaN with a zero high fraction", .opcode = FTRC_FR2, .fpscr = PR, .slots = {{2, 0x7FF00000}, {3, 1}},
         .conditions = V, .fpul_after = 0x80000000},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// FPUL is the source and the pair 2 and 3 the destination. Cases with no expect list, such as the
// denormal under DN = 0, require both slots to keep their filler.
TEST_F(FpuConvert, SingleToDouble)
{
    // The 23 fraction bits move up by 29 places to fill a 52-bit field, so the lowest bit of
    // 0x3FC00001 arrives as 0x20000000 in the odd slot. Widening loses nothing, hence no case
    // expects I. With V disabled, both kinds of NaN become one fixed pattern without the source's
    // sign or payload, and only the signalling kind sets V.
    const FpuCase cases[] = {
        {.name = "1.0", .opcode = FCNVSD_DR2, .fpscr = STALE_CAUSE, .expect = {{2, 0x3FF00000}, {3, 0}}, .fpul = 0x3F800000},
        {.name = "low fraction bits reach the odd slot", .opcode = FCNVSD_DR2, .expect = {{2, 0x3FF80000}, {3, 0x20000000}},
         .fpul = 0x3FC00001},
        {.name = "odd field names the pair below, PR ignored", .opcode = 0xF3AD, .fpscr = PR,
         .expect = {{2, 0xC0000000}, {3, 0}}, .fpul = 0xC0000000},
        {.name = "-0", .opcode = FCNVSD_DR2, .expect = {{2, 0x80000000}, {3, 0}}, .fpul = 0x80000000},
        {.name = "denormal with DN = 0 sets E only", .opcode = FCNVSD_DR2, .conditions = E, .fpul = 0x00000001},
        {.name = "denormal with DN = 1 is a zero", .opcode = FCNVSD_DR2, .fpscr = DN, .expect = {{2, 0x80000000}, {3, 0}},
         .fpul = 0x80000001},
        {.name = "-inf", .opcode = FCNVSD_DR2, .expect = {{2, 0xFFF00000}, {3, 0}}, .fpul = 0xFF800000},
        {.name = "largest single", .opcode = FCNVSD_DR2, .expect = {{2, 0x47EFFFFF}, {3, 0xE0000000}}, .fpul = 0x7F7FFFFF},
        {.name = "quiet NaN", .opcode = FCNVSD_DR2, .expect = {{2, 0x7FF7FFFF}, {3, 0xFFFFFFFF}}, .fpul = 0x7F800001},
        {.name = "signalling NaN", .opcode = FCNVSD_DR2, .expect = {{2, 0x7FF7FFFF}, {3, 0xFFFFFFFF}}, .conditions = V,
         .fpul = 0x7FC00000},
        {.name = "signalling NaN with V enabled reports", .opcode = FCNVSD_DR2, .fpscr = ENABLE_V, .conditions = V,
         .report = true, .fpul = 0x7FC00000},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// The pair is the source and FPUL the result. Where a case omits fpul_after, nothing may be
// written to FPUL.
TEST_F(FpuConvert, DoubleToSingle)
{
    const FpuCase cases[] = {
        {.name = "1.0", .opcode = FCNVDS_DR2, .fpscr = STALE_CAUSE | PR, .slots = {{2, hi_of(1.0)}, {3, 0}},
         .fpul_after = 0x3F800000},
        {.name = "odd field names the pair below", .opcode = 0xF3BD, .slots = {{2, hi_of(-2.0)}, {3, 0}},
         .fpul_after = 0xC0000000},
        {.name = "1/3 to nearest", .opcode = FCNVDS_DR2, .slots = {{2, hi_of(1.0 / 3.0)}, {3, lo_of(1.0 / 3.0)}},
         .conditions = I, .fpul_after = 0x3EAAAAAB},
        {.name = "1/3 toward zero", .opcode = FCNVDS_DR2, .fpscr = RTZ,
         .slots = {{2, hi_of(1.0 / 3.0)}, {3, lo_of(1.0 / 3.0)}}, .conditions = I, .fpul_after = 0x3EAAAAAA},
        {.name = "1e300 overflows", .opcode = FCNVDS_DR2, .slots = {{2, hi_of(1e300)}, {3, lo_of(1e300)}},
         .conditions = O, .fpul_after = 0x7F800000},
        {.name = "-1e300 toward zero is the largest negative single", .opcode = FCNVDS_DR2, .fpscr = RTZ,
         .slots = {{2, hi_of(-1e300)}, {3, lo_of(-1e300)}}, .conditions = O, .fpul_after = 0xFF7FFFFF},
        {.name = "2^-140 becomes an exact single denormal", .opcode = FCNVDS_DR2, .slots = {{2, hi_of(0x1p-140)}, {3, 0}},
         .fpul_after = 0x00000200},
        {.name = "an inexact single denormal sets U", .opcode = FCNVDS_DR2,
         .slots = {{2, hi_of(0x1p-140 + 0x1p-170)}, {3, lo_of(0x1p-140 + 0x1p-170)}}, .conditions = I | U,
         .fpul_after = 0x00000200},
        {.name = "DN = 1 flushes it", .opcode = FCNVDS_DR2, .fpscr = DN, .slots = {{2, hi_of(-0x1p-140)}, {3, 0}},
         .conditions = I | U, .fpul_after = 0x80000000},
        {.name = "denormal double with DN = 0 sets E", .opcode = FCNVDS_DR2, .slots = {{2, 0x00000001}, {3, 0}},
         .conditions = E},
        {.name = "denormal double with DN = 1 is -0", .opcode = FCNVDS_DR2, .fpscr = DN,
         .slots = {{2, 0x80000001}, {3, 0}}, .fpul_after = 0x80000000},
        {.name = "+inf", .opcode = FCNVDS_DR2, .slots = {{2, 0x7FF00000}, {3, 0}}, .fpul_after = 0x7F800000},
        {.name = "-inf", .opcode = FCNVDS_DR2, .slots = {{2, 0xFFF00000}, {3, 0}}, .fpul_after = 0xFF800000},
        {.name = "quiet NaN", .opcode = FCNVDS_DR2, .slots = {{2, 0x7FF00000}, {3, 5}}, .fpul_after = 0x7FBFFFFF},
        {.name = "signalling NaN", .opcode = FCNVDS_DR2, .slots = {{2, 0xFFF80000}, {3, 0}}, .conditions = V,
         .fpul_after = 0x7FBFFFFF},
        {.name = "signalling NaN with V enabled", .opcode = FCNVDS_DR2, .fpscr = ENABLE_V,
         .slots = {{2, 0xFFF80000}, {3, 0}}, .conditions = V, .report = true},
        {.name = "exact result with I enabled is reported", .opcode = FCNVDS_DR2, .fpscr = ENABLE_I,
         .slots = {{2, hi_of(1.0)}, {3, 0}}, .report = true},
        {.name = "a zero with U enabled is reported", .opcode = FCNVDS_DR2, .fpscr = ENABLE_U,
         .slots = {{2, 0}, {3, 0}}, .report = true},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

}  // namespace

}  // namespace talvo
