// FADD, FSUB, FMUL, FDIV, FMAC, FSQRT, FCMP and the sign and constant instructions: special
// operands, rounding edges, overflow and underflow, enables and reports, in single and double
// precision. Operands sit in FR2 (n) and FR4 (m), or DR2 and DR4; FMAC also reads FR0.
#include <gtest/gtest.h>

#include "fpu/fpu_machine.h"
#include "base/run_flags.h"

namespace talvo {

namespace {

using namespace fpscr;

// The opcodes hold n in bits 8-11 and m in bits 4-7, so 0xF240 is operation 0 with n = 2 and m =
// 4. That is why the tables load slots 2 and 4. A row that needs other registers writes its opcode
// out: 0xF210 in the first table is the same FADD with m = 1.
constexpr uint16_t FADD = 0xF240;
constexpr uint16_t FSUB = 0xF241;
constexpr uint16_t FMUL = 0xF242;
constexpr uint16_t FDIV = 0xF243;
constexpr uint16_t FCMP_EQ = 0xF244;
// The comparison reads n > m, so with these fields T is set when the value in FR2 is greater than
// the one in FR4. Swapping the two slots of a row reverses its meaning.
constexpr uint16_t FCMP_GT = 0xF245;
// FR0 is an implied factor that the opcode does not name. The result is FR0 x FR4 + FR2, so slot 2
// is both the addend and the destination.
constexpr uint16_t FMAC = 0xF24E;
// There is no m operand here: the 6 in bits 4-7 is part of the operation code. FR2 is both source
// and destination.
constexpr uint16_t FSQRT = 0xF26D;

constexpr uint32_t PLUS_INF = 0x7F800000;
constexpr uint32_t MINUS_INF = 0xFF800000;
constexpr uint32_t QNAN = 0x7F800001;  // a clear top fraction bit marks the quiet NaN here
// The top fraction bit, 0x00400000, is set, which marks a signalling NaN here. Host code that
// follows the usual IEEE 754-2008 convention reads the two NaN kinds the other way round, so host
// NaN tests cannot stand in for these patterns.
constexpr uint32_t SNAN = 0x7FC00000;
// The top fraction bit is clear and the 22 bits below it are set, so this is a quiet NaN by the
// rule above. The tables expect this one pattern whatever the sign or payload of the NaN operand,
// so payloads are not carried through.
constexpr uint32_t DEFAULT_QNAN = 0x7FBFFFFF;
// The largest finite single is (2 - 2^-23) x 2^127. One ulp here is 2^104, which the rows that add
// half an ulp (2^103) and a quarter ulp (2^102) rely on.
constexpr uint32_t MAX = 0x7F7FFFFF;
constexpr uint32_t MINUS_ZERO = 0x80000000;
// The smallest positive denormal, 2^-149. Every single precision denormal is a whole multiple of
// it, so the bit pattern of a positive denormal is also its count of these units.
constexpr uint32_t DENORMAL = 0x00000001;

// Adds no members of its own. TEST_F takes the suite name from the fixture class, so the subclass
// gives these tests their own suite name on top of the FpuMachine base.
class FpuArithmetic : public FpuMachine {};

// Zeros, infinities and NaNs are covered before the rounding cases, since their results follow
// from the kinds of the operands and not from arithmetic. The sign of zero matters throughout:
// adding two zeros gives -0 when both are negative. FSUB acts as if the sign of m were flipped
// first, so -0 - +0 keeps -0 while -0 - -0 gives +0.
TEST_F(FpuArithmetic, AddAndSubtractTables)
{
    // With no .fpscr a row runs in single precision, rounds to nearest and has DN = 0. The operand
    // 0x33C00000 is 1.5 x 2^-24, or 0.75 ulp of 1.0, so nearest gives 0x3F800001 and truncation
    // 0x3F800000. MAX plus 2^103 lies halfway to 2^128; the fraction of MAX is odd, so the tie
    // goes to infinity. Under round to zero that sum must still set O though the value stays MAX,
    // while 2^102 sets only I. Overflow is thus judged by magnitude, not by the delivered value.
    const FpuCase cases[] = {
        {.name = "1.5 + 2.25 = 3.75 leaves FR3 alone", .opcode = 0xF210,
         .slots = {{1, bits_of(1.5f)}, {2, bits_of(2.25f)}}, .expect = {{2, bits_of(3.75f)}}},
        {.name = "+0 + -0 = +0", .opcode = FADD, .slots = {{2, MINUS_ZERO}, {4, 0}}, .expect = {{2, 0}}},
        {.name = "-0 + -0 stays -0", .opcode = FADD, .slots = {{2, MINUS_ZERO}, {4, MINUS_ZERO}}},
        {.name = "-0 added leaves +0", .opcode = FADD, .slots = {{2, 0}, {4, MINUS_ZERO}}},
        {.name = "normal added to a zero is copied", .opcode = FADD,
         .slots = {{2, MINUS_ZERO}, {4, 0x40490FDB}}, .expect = {{2, 0x40490FDB}}},
        {.name = "normal added to an infinity leaves it", .opcode = FADD, .slots = {{2, MINUS_INF}, {4, bits_of(5.0f)}}},
        {.name = "+inf + normal = +inf", .opcode = FADD, .slots = {{2, bits_of(5.0f)}, {4, PLUS_INF}}, .expect = {{2, PLUS_INF}}},
        {.name = "+inf + -inf is invalid", .opcode = FADD, .slots = {{2, MINUS_INF}, {4, PLUS_INF}},
         .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "-inf + -inf = -inf", .opcode = FADD, .slots = {{2, MINUS_INF}, {4, MINUS_INF}}, .expect = {{2, MINUS_INF}}},
        {.name = "signalling NaN is invalid", .opcode = FADD, .slots = {{2, bits_of(1.0f)}, {4, SNAN}},
         .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "signalling NaN with V enabled reports", .opcode = FADD, .fpscr = ENABLE_V,
         .slots = {{2, bits_of(1.0f)}, {4, SNAN}}, .conditions = V, .report = true},
        {.name = "quiet NaN gives the default NaN without V", .opcode = FADD, .slots = {{2, QNAN}, {4, bits_of(1.0f)}},
         .expect = {{2, DEFAULT_QNAN}}},
        {.name = "denormal with DN = 0 sets E only", .opcode = FADD, .slots = {{2, bits_of(1.0f)}, {4, DENORMAL}},
         .conditions = E},
        {.name = "denormal n with DN = 1 counts as a zero", .opcode = FADD, .fpscr = DN,
         .slots = {{2, DENORMAL}, {4, bits_of(2.0f)}}, .expect = {{2, bits_of(2.0f)}}},
        {.name = "exact cancellation is +0 under round to zero", .opcode = FADD, .fpscr = RTZ,
         .slots = {{2, bits_of(1.0f)}, {4, bits_of(-1.0f)}}, .expect = {{2, 0}}},
        {.name = "1 + 0.75 ulp rounds up to nearest", .opcode = FADD,
         .slots = {{2, bits_of(1.0f)}, {4, 0x33C00000}}, .expect = {{2, 0x3F800001}}, .conditions = I},
        {.name = "1 + 0.75 ulp truncates toward zero", .opcode = FADD, .fpscr = RTZ,
         .slots = {{2, bits_of(1.0f)}, {4, 0x33C00000}}, .expect = {{2, 0x3F800000}}, .conditions = I},
        {.name = "max + max overflows to infinity", .opcode = FADD, .slots = {{2, MAX}, {4, MAX}},
         .expect = {{2, PLUS_INF}}, .conditions = O},
        {.name = "max + max under round to zero is max", .opcode = FADD, .fpscr = RTZ,
         .slots = {{2, 0xFF7FFFFF}, {4, 0xFF7FFFFF}}, .expect = {{2, 0xFF7FFFFF}}, .conditions = O},
        {.name = "max + half ulp ties to infinity", .opcode = FADD, .slots = {{2, MAX}, {4, 0x73000000}},
         .expect = {{2, PLUS_INF}}, .conditions = O},
        {.name = "max + half ulp under round to zero overflows too", .opcode = FADD, .fpscr = RTZ,
         .slots = {{2, MAX}, {4, 0x73000000}}, .expect = {{2, MAX}}, .conditions = O},
        {.name = "max + quarter ulp is max, inexact", .opcode = FADD, .fpscr = RTZ,
         .slots = {{2, MAX}, {4, 0x72800000}}, .expect = {{2, MAX}}, .conditions = I},
        {.name = "FSUB: normal from a zero is copied negated", .opcode = FSUB,
         .slots = {{2, 0}, {4, bits_of(1.0f)}}, .expect = {{2, bits_of(-1.0f)}}},
        {.name = "FSUB: +0 - +0 leaves +0", .opcode = FSUB, .slots = {{2, 0}, {4, 0}}},
        {.name = "FSUB: -0 - +0 leaves -0", .opcode = FSUB, .slots = {{2, MINUS_ZERO}, {4, 0}}},
        {.name = "FSUB: -0 - -0 = +0", .opcode = FSUB, .slots = {{2, MINUS_ZERO}, {4, MINUS_ZERO}}, .expect = {{2, 0}}},
        {.name = "FSUB: +inf - +inf is invalid", .opcode = FSUB, .slots = {{2, PLUS_INF}, {4, PLUS_INF}},
         .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "FSUB: normal - -inf = +inf", .opcode = FSUB, .slots = {{2, bits_of(3.0f)}, {4, MINUS_INF}},
         .expect = {{2, PLUS_INF}}},
        {.name = "FSUB: normal - +inf = -inf", .opcode = FSUB, .slots = {{2, bits_of(3.0f)}, {4, PLUS_INF}},
         .expect = {{2, MINUS_INF}}},
        {.name = "FSUB: 1 - 1 = +0", .opcode = FSUB, .slots = {{2, bits_of(1.0f)}, {4, bits_of(1.0f)}}, .expect = {{2, 0}}},
        {.name = "FSUB: 3 - 1.25", .opcode = FSUB, .slots = {{2, bits_of(3.0f)}, {4, bits_of(1.25f)}},
         .expect = {{2, bits_of(1.75f)}}},
    };
    // GoogleTest builds one fixture object per TEST_F, so the rows run in order on the same
    // object. A row should therefore name each operand slot it depends on instead of relying on
    // what an earlier row left there.
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// Products of special operands take the exclusive-or of the two signs, as in -2 x +0 = -0, and
// infinity times zero is invalid for either sign and order. A denormal operand with DN = 0 sets E
// even against an infinity, so that test has to come before the infinity result is chosen.
TEST_F(FpuArithmetic, MultiplyTable)
{
    const FpuCase cases[] = {
        {.name = "+inf x 0 is invalid", .opcode = FMUL, .slots = {{2, PLUS_INF}, {4, 0}},
         .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "0 x -inf is invalid", .opcode = FMUL, .slots = {{2, MINUS_ZERO}, {4, MINUS_INF}},
         .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "-0 x 3 = -0", .opcode = FMUL, .slots = {{2, MINUS_ZERO}, {4, bits_of(3.0f)}}, .expect = {{2, MINUS_ZERO}}},
        {.name = "-2 x +0 = -0", .opcode = FMUL, .slots = {{2, bits_of(-2.0f)}, {4, 0}}, .expect = {{2, MINUS_ZERO}}},
        {.name = "+inf x -2 = -inf", .opcode = FMUL, .slots = {{2, PLUS_INF}, {4, bits_of(-2.0f)}}, .expect = {{2, MINUS_INF}}},
        {.name = "-inf x -inf = +inf", .opcode = FMUL, .slots = {{2, MINUS_INF}, {4, MINUS_INF}}, .expect = {{2, PLUS_INF}}},
        {.name = "denormal operand sets E", .opcode = FMUL, .slots = {{2, 0x80000005}, {4, PLUS_INF}}, .conditions = E},
        {.name = "1.5 x -2.5", .opcode = FMUL, .slots = {{2, bits_of(1.5f)}, {4, bits_of(-2.5f)}},
         .expect = {{2, bits_of(-3.75f)}}},
        {.name = "2^100 squared overflows to infinity without I", .opcode = FMUL,
         .slots = {{2, 0x71800000}, {4, 0x71800000}}, .expect = {{2, PLUS_INF}}, .conditions = O},
        {.name = "2^100 squared under round to zero is max", .opcode = FMUL, .fpscr = RTZ,
         .slots = {{2, 0x71800000}, {4, 0x71800000}}, .expect = {{2, MAX}}, .conditions = O},
        {.name = "overflow with O enabled reports and keeps n", .opcode = FMUL, .fpscr = ENABLE_O,
         .slots = {{2, 0x71800000}, {4, 0x71800000}}, .conditions = O, .report = true},
        {.name = "DN = 1: -2^-70 x 2^-70 flushes to -0", .opcode = FMUL, .fpscr = DN,
         .slots = {{2, 0x9C800000}, {4, 0x1C800000}}, .expect = {{2, MINUS_ZERO}}, .conditions = I | U},
        {.name = "DN = 0: 2^-70 x 2^-70 is an exact denormal", .opcode = FMUL,
         .slots = {{2, 0x1C800000}, {4, 0x1C800000}}, .expect = {{2, 0x00000200}}},
        {.name = "DN = 0: inexact denormal result sets I and U", .opcode = FMUL,
         .slots = {{2, 0x1C800000}, {4, 0x1C800001}}, .expect = {{2, 0x00000200}}, .conditions = I | U},
        {.name = "DN = 1: inexact denormal result flushes", .opcode = FMUL, .fpscr = DN,
         .slots = {{2, 0x1C800000}, {4, 0x1C800001}}, .expect = {{2, 0}}, .conditions = I | U},
        {.name = "just below 2^-126 rounds to nearest up to the smallest normal, no U", .opcode = FMUL,
         .slots = {{2, 0x1FFFFFFF}, {4, 0x20000000}}, .expect = {{2, 0x00800000}}, .conditions = I},
        {.name = "just below 2^-126 truncates to the largest denormal, with U", .opcode = FMUL, .fpscr = RTZ,
         .slots = {{2, 0x1FFFFFFF}, {4, 0x20000000}}, .expect = {{2, 0x007FFFFF}}, .conditions = I | U},
        {.name = "exact denormal with U enabled is still reported", .opcode = FMUL, .fpscr = ENABLE_U,
         .slots = {{2, 0x1C800000}, {4, 0x1C800000}}, .report = true},
        {.name = "table results never reach the enable test", .opcode = FMUL, .fpscr = ENABLE_I | ENABLE_O,
         .slots = {{2, 0}, {4, bits_of(3.0f)}}},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// The order of the operand tests shows in the denormal rows. A zero divisor wins over a denormal
// dividend, giving Z and a signed infinity instead of E. A denormal divisor gives E even under an
// infinite dividend. A denormal dividend over an infinity gives a signed zero with no condition,
// yet over a normal it gives E.
TEST_F(FpuArithmetic, DivideTable)
{
    // Infinity over zero is exact, so it sets no Z; only the signs combine. The exact 1/3 lies
    // between 0x3EAAAAAA and 0x3EAAAAAB, nearer the upper one. The -1 / 3 row tells truncation
    // from rounding down: toward zero gives 0xBEAAAAAA, while rounding toward minus infinity would
    // give 0xBEAAAAAB.
    const FpuCase cases[] = {
        {.name = "1 / -0 = -inf with Z", .opcode = FDIV, .slots = {{2, bits_of(1.0f)}, {4, MINUS_ZERO}},
         .expect = {{2, MINUS_INF}}, .conditions = Z},
        {.name = "1 / -0 with Z enabled reports and keeps the dividend", .opcode = FDIV, .fpscr = ENABLE_Z,
         .slots = {{2, bits_of(1.0f)}, {4, MINUS_ZERO}}, .conditions = Z, .report = true},
        {.name = "denormal / +0 divides by zero", .opcode = FDIV, .slots = {{2, 0x80000003}, {4, 0}},
         .expect = {{2, MINUS_INF}}, .conditions = Z},
        {.name = "0 / 0 is invalid", .opcode = FDIV, .slots = {{2, 0}, {4, MINUS_ZERO}},
         .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "+inf / +0 stays", .opcode = FDIV, .slots = {{2, PLUS_INF}, {4, 0}}},
        {.name = "-inf / +0 stays", .opcode = FDIV, .slots = {{2, MINUS_INF}, {4, 0}}},
        {.name = "+inf / -0 = -inf", .opcode = FDIV, .slots = {{2, PLUS_INF}, {4, MINUS_ZERO}}, .expect = {{2, MINUS_INF}}},
        {.name = "-inf / -0 = +inf", .opcode = FDIV, .slots = {{2, MINUS_INF}, {4, MINUS_ZERO}}, .expect = {{2, PLUS_INF}}},
        {.name = "denormal divisor sets E", .opcode = FDIV, .slots = {{2, PLUS_INF}, {4, DENORMAL}}, .conditions = E},
        {.name = "denormal dividend of a normal sets E", .opcode = FDIV, .slots = {{2, DENORMAL}, {4, bits_of(2.0f)}},
         .conditions = E},
        {.name = "denormal dividend of an infinity is a zero", .opcode = FDIV, .slots = {{2, DENORMAL}, {4, MINUS_INF}},
         .expect = {{2, MINUS_ZERO}}},
        {.name = "-0 / 2 = -0", .opcode = FDIV, .slots = {{2, MINUS_ZERO}, {4, bits_of(2.0f)}}, .expect = {{2, MINUS_ZERO}}},
        {.name = "-inf / 2 = -inf", .opcode = FDIV, .slots = {{2, MINUS_INF}, {4, bits_of(2.0f)}}, .expect = {{2, MINUS_INF}}},
        {.name = "inf / inf is invalid", .opcode = FDIV, .slots = {{2, MINUS_INF}, {4, PLUS_INF}},
         .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "quiet NaN divisor", .opcode = FDIV, .slots = {{2, bits_of(1.0f)}, {4, QNAN}}, .expect = {{2, DEFAULT_QNAN}}},
        {.name = "1 / 3 to nearest", .opcode = FDIV, .slots = {{2, bits_of(1.0f)}, {4, bits_of(3.0f)}},
         .expect = {{2, 0x3EAAAAAB}}, .conditions = I},
        {.name = "1 / 3 toward zero", .opcode = FDIV, .fpscr = RTZ, .slots = {{2, bits_of(1.0f)}, {4, bits_of(3.0f)}},
         .expect = {{2, 0x3EAAAAAA}}, .conditions = I},
        {.name = "-1 / 3 toward zero", .opcode = FDIV, .fpscr = RTZ, .slots = {{2, bits_of(-1.0f)}, {4, bits_of(3.0f)}},
         .expect = {{2, 0xBEAAAAAA}}, .conditions = I},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// The sign is tested before the denormal check: a negative denormal is invalid and sets V, while a
// positive one sets E. Negative zero is the exception among negative operands and comes back as it
// is. With DN = 1 a positive denormal stays in the register unchanged and is not rewritten as +0.
TEST_F(FpuArithmetic, SquareRootTable)
{
    const FpuCase cases[] = {
        {.name = "sqrt 4 = 2", .opcode = FSQRT, .slots = {{2, bits_of(4.0f)}}, .expect = {{2, bits_of(2.0f)}}},
        {.name = "sqrt 2 is inexact", .opcode = FSQRT, .slots = {{2, bits_of(2.0f)}}, .expect = {{2, 0x3FB504F3}},
         .conditions = I},
        {.name = "sqrt -1 is invalid", .opcode = FSQRT, .slots = {{2, bits_of(-1.0f)}}, .expect = {{2, DEFAULT_QNAN}},
         .conditions = V},
        {.name = "sqrt -0 stays -0", .opcode = FSQRT, .slots = {{2, MINUS_ZERO}}},
        {.name = "sqrt +inf stays", .opcode = FSQRT, .slots = {{2, PLUS_INF}}},
        {.name = "sqrt -inf is invalid", .opcode = FSQRT, .slots = {{2, MINUS_INF}}, .expect = {{2, DEFAULT_QNAN}},
         .conditions = V},
        {.name = "sqrt of a quiet NaN", .opcode = FSQRT, .slots = {{2, QNAN}}, .expect = {{2, DEFAULT_QNAN}}},
        {.name = "sqrt of a signalling NaN", .opcode = FSQRT, .slots = {{2, SNAN}}, .expect = {{2, DEFAULT_QNAN}},
         .conditions = V},
        {.name = "sqrt of a negative denormal is invalid", .opcode = FSQRT, .slots = {{2, 0x80000001}},
         .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "sqrt of a positive denormal sets E", .opcode = FSQRT, .slots = {{2, DENORMAL}}, .conditions = E},
        {.name = "sqrt of a denormal with DN = 1 leaves it", .opcode = FSQRT, .fpscr = DN, .slots = {{2, DENORMAL}}},
        {.name = "exact root with I enabled reports", .opcode = FSQRT, .fpscr = ENABLE_I, .slots = {{2, bits_of(4.0f)}},
         .report = true},
        {.name = "O and U enables do not stop a root", .opcode = FSQRT, .fpscr = ENABLE_O | ENABLE_U,
         .slots = {{2, bits_of(4.0f)}}, .expect = {{2, bits_of(2.0f)}}},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// FMAC must round once, after the addition. (1 + 2^-23)^2 is 1 + 2^-22 + 2^-46; rounding the
// product first would drop the last term and the sum would be 0 instead of 2^-46 (0x28800000). A
// multiply followed by an add in single precision therefore fails this table.
TEST_F(FpuArithmetic, MultiplyAddTable)
{
    // The zero rows differ from a plain multiply and add. Both 1 x +0 + -0 and -1 x +0 + +0 expect
    // -0, the exclusive-or of the three signs, where IEEE addition of +0 and -0 to nearest gives
    // +0. Invalid products come before quiet NaNs: 0 x infinity sets V even if the addend is a
    // quiet NaN. The PR = 1 row keeps single precision operands and expects the same 7.0.
    const FpuCase cases[] = {
        {.name = "2 x 3 + 1", .opcode = FMAC, .slots = {{0, bits_of(2.0f)}, {4, bits_of(3.0f)}, {2, bits_of(1.0f)}},
         .expect = {{2, bits_of(7.0f)}}},
        {.name = "one rounding: (1 + 2^-23)^2 - (1 + 2^-22) = 2^-46 exactly", .opcode = FMAC,
         .slots = {{0, 0x3F800001}, {4, 0x3F800001}, {2, 0xBF800002}}, .expect = {{2, 0x28800000}}},
        {.name = "PR = 1 changes nothing", .opcode = FMAC, .fpscr = PR,
         .slots = {{0, bits_of(2.0f)}, {4, bits_of(3.0f)}, {2, bits_of(1.0f)}}, .expect = {{2, bits_of(7.0f)}}},
        {.name = "zero result takes the sign of all three", .opcode = FMAC,
         .slots = {{0, bits_of(1.0f)}, {4, 0}, {2, MINUS_ZERO}}, .expect = {{2, MINUS_ZERO}}},
        {.name = "-1 x +0 + +0 = -0", .opcode = FMAC, .slots = {{0, bits_of(-1.0f)}, {4, 0}, {2, 0}},
         .expect = {{2, MINUS_ZERO}}},
        {.name = "zero product leaves a normal addend", .opcode = FMAC,
         .slots = {{0, bits_of(5.0f)}, {4, MINUS_ZERO}, {2, bits_of(1.0f)}}},
        {.name = "0 x inf with a quiet NaN addend is invalid", .opcode = FMAC,
         .slots = {{0, 0}, {4, PLUS_INF}, {2, QNAN}}, .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "normal x inf + inf of the other sign is invalid", .opcode = FMAC,
         .slots = {{0, bits_of(-1.0f)}, {4, PLUS_INF}, {2, PLUS_INF}}, .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "normal x inf + inf of the same sign", .opcode = FMAC,
         .slots = {{0, bits_of(-1.0f)}, {4, PLUS_INF}, {2, MINUS_INF}}, .expect = {{2, MINUS_INF}}},
        {.name = "inf x normal + zero", .opcode = FMAC, .slots = {{0, MINUS_INF}, {4, bits_of(2.0f)}, {2, 0}},
         .expect = {{2, MINUS_INF}}},
        {.name = "normal product + -inf", .opcode = FMAC, .slots = {{0, bits_of(2.0f)}, {4, bits_of(2.0f)}, {2, MINUS_INF}},
         .expect = {{2, MINUS_INF}}},
        {.name = "signalling NaN addend is invalid", .opcode = FMAC,
         .slots = {{0, bits_of(2.0f)}, {4, bits_of(2.0f)}, {2, SNAN}}, .expect = {{2, DEFAULT_QNAN}}, .conditions = V},
        {.name = "quiet NaN factor", .opcode = FMAC, .slots = {{0, QNAN}, {4, bits_of(2.0f)}, {2, bits_of(1.0f)}},
         .expect = {{2, DEFAULT_QNAN}}},
        {.name = "quiet NaN addend of a normal product", .opcode = FMAC,
         .slots = {{0, bits_of(2.0f)}, {4, bits_of(2.0f)}, {2, QNAN}}, .expect = {{2, DEFAULT_QNAN}}},
        {.name = "denormal factor sets E", .opcode = FMAC, .slots = {{0, bits_of(2.0f)}, {4, DENORMAL}, {2, bits_of(1.0f)}},
         .conditions = E},
        {.name = "denormal addend sets E", .opcode = FMAC, .slots = {{0, bits_of(2.0f)}, {4, bits_of(2.0f)}, {2, DENORMAL}},
         .conditions = E},
        {.name = "DN = 1: a denormal addend counts as +0", .opcode = FMAC, .fpscr = DN,
         .slots = {{0, bits_of(2.0f)}, {4, bits_of(3.0f)}, {2, 0x80000001}}, .expect = {{2, bits_of(6.0f)}}},
        {.name = "overflow under round to zero", .opcode = FMAC, .fpscr = RTZ,
         .slots = {{0, 0x71800000}, {4, 0x71800000}, {2, bits_of(1.0f)}}, .expect = {{2, MAX}}, .conditions = O},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// Rows that expect T = 0 start with T = 1, so an instruction that fails to write T cannot pass by
// accident. The row with V enabled also starts at 1 but gives no .t_after, because a reported
// comparison must leave T as it was.
TEST_F(FpuArithmetic, CompareTable)
{
    // GT sets V for any NaN, while EQ sets it only for a signalling one; both clear T when nothing
    // is reported. Denormals never set E here. With DN = 0 they compare by value, so 0x00000001 is
    // greater than -0, and with DN = 1 both sides become zeros and compare equal despite different
    // signs. The -1 > -2 row catches an ordering of raw bit patterns, which runs backwards for
    // negative numbers.
    const FpuCase cases[] = {
        {.name = "EQ 1 = 1", .opcode = FCMP_EQ, .slots = {{2, bits_of(1.0f)}, {4, bits_of(1.0f)}}, .t_after = 1},
        {.name = "EQ +0 = -0", .opcode = FCMP_EQ, .slots = {{2, 0}, {4, MINUS_ZERO}}, .t_after = 1},
        {.name = "EQ 1 != 2", .opcode = FCMP_EQ, .slots = {{2, bits_of(1.0f)}, {4, bits_of(2.0f)}}, .t_before = 1, .t_after = 0},
        {.name = "EQ +inf = +inf", .opcode = FCMP_EQ, .slots = {{2, PLUS_INF}, {4, PLUS_INF}}, .t_after = 1},
        {.name = "GT 2 > 1", .opcode = FCMP_GT, .slots = {{2, bits_of(2.0f)}, {4, bits_of(1.0f)}}, .t_after = 1},
        {.name = "GT 1 > 2 is false", .opcode = FCMP_GT, .slots = {{2, bits_of(1.0f)}, {4, bits_of(2.0f)}}, .t_before = 1,
         .t_after = 0},
        {.name = "GT -1 > -2", .opcode = FCMP_GT, .slots = {{2, bits_of(-1.0f)}, {4, bits_of(-2.0f)}}, .t_after = 1},
        {.name = "GT +inf > normal", .opcode = FCMP_GT, .slots = {{2, PLUS_INF}, {4, bits_of(1.0f)}}, .t_after = 1},
        {.name = "GT normal > +inf is false", .opcode = FCMP_GT, .slots = {{2, bits_of(1.0f)}, {4, PLUS_INF}}, .t_before = 1,
         .t_after = 0},
        {.name = "GT normal > -inf", .opcode = FCMP_GT, .slots = {{2, bits_of(-7.0f)}, {4, MINUS_INF}}, .t_after = 1},
        {.name = "GT -inf > -inf is false", .opcode = FCMP_GT, .slots = {{2, MINUS_INF}, {4, MINUS_INF}}, .t_before = 1,
         .t_after = 0},
        {.name = "GT with a quiet NaN sets V and clears T", .opcode = FCMP_GT, .slots = {{2, QNAN}, {4, bits_of(1.0f)}},
         .conditions = V, .t_before = 1, .t_after = 0},
        {.name = "EQ with a quiet NaN clears T without V", .opcode = FCMP_EQ, .slots = {{2, QNAN}, {4, bits_of(1.0f)}},
         .t_before = 1, .t_after = 0},
        {.name = "EQ with a signalling NaN sets V", .opcode = FCMP_EQ, .slots = {{2, bits_of(1.0f)}, {4, SNAN}},
         .conditions = V, .t_before = 1, .t_after = 0},
        {.name = "V enabled: report and T unchanged", .opcode = FCMP_GT, .fpscr = ENABLE_V,
         .slots = {{2, QNAN}, {4, bits_of(1.0f)}}, .conditions = V, .report = true, .t_before = 1},
        {.name = "DN = 1: two different denormals are equal zeros", .opcode = FCMP_EQ, .fpscr = DN,
         .slots = {{2, 0x00000001}, {4, 0x80000003}}, .t_after = 1},
        {.name = "DN = 0: denormals compare by value", .opcode = FCMP_GT,
         .slots = {{2, 0x00000002}, {4, 0x00000001}}, .t_after = 1},
        {.name = "a zero against a denormal compares by value", .opcode = FCMP_GT,
         .slots = {{2, 0x00000001}, {4, MINUS_ZERO}}, .t_after = 1},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// With PR = 1 a value spans two slots, high word in the even one and low word in the odd one, so
// DR2 is slots 2 and 3. Zero, infinity and NaN tests need both words: 0x7FF00000 with low word 1
// is a NaN, and a zero high word with low word 1 is a denormal.
TEST_F(FpuArithmetic, DoublePrecisionTable)
{
    // The exponent field is 0x7FE and, with the low word below, all 52 fraction bits are set: the
    // largest finite double. Under round to zero DR2 starts with the very value the overflow must
    // deliver, so that row lists no changed slot.
    constexpr uint32_t DMAX_HI = 0x7FEFFFFF;
    constexpr uint32_t DMAX_LO = 0xFFFFFFFF;
    // 1 + 2^-52 differs from 1 only in the low word, so subtracting 1 must give 2^-52, high word
    // 0x3CB00000. In 0xF350 the fields are n = 3 and m = 5; their lowest bit is ignored, giving
    // DR2 and DR4. 0x1E600000 is 2^-537, whose square 2^-1074 is the smallest denormal double,
    // hence slots 0 and 1 as high and low words. The roots use 0xF06D, where n = 0, so they work
    // on slots 0 and 1.
    const FpuCase cases[] = {
        {.name = "1.5 + 2.25", .opcode = FADD, .fpscr = PR,
         .slots = {{2, hi_of(1.5)}, {3, 0}, {4, hi_of(2.25)}, {5, 0}}, .expect = {{2, hi_of(3.75)}}},
        {.name = "odd fields name the pair below: FADD DR5,DR3 is DR4 + DR2", .opcode = 0xF350, .fpscr = PR,
         .slots = {{2, hi_of(1.5)}, {3, 0}, {4, hi_of(2.25)}, {5, 0}}, .expect = {{2, hi_of(3.75)}}},
        {.name = "the low word takes part", .opcode = FSUB, .fpscr = PR,
         .slots = {{2, hi_of(1.0 + 0x1p-52)}, {3, lo_of(1.0 + 0x1p-52)}, {4, hi_of(1.0)}, {5, 0}},
         .expect = {{2, hi_of(0x1p-52)}, {3, lo_of(0x1p-52)}}},
        {.name = "+inf x 0 is invalid", .opcode = FMUL, .fpscr = PR,
         .slots = {{2, 0x7FF00000}, {3, 0}, {4, 0}, {5, 0}}, .expect = {{2, 0x7FF7FFFF}, {3, 0xFFFFFFFF}}, .conditions = V},
        {.name = "a high word of infinity with a low word is a quiet NaN", .opcode = FADD, .fpscr = PR,
         .slots = {{2, hi_of(1.0)}, {3, 0}, {4, 0x7FF00000}, {5, 1}}, .expect = {{2, 0x7FF7FFFF}, {3, 0xFFFFFFFF}}},
        {.name = "top fraction bit set is signalling", .opcode = FADD, .fpscr = PR,
         .slots = {{2, hi_of(1.0)}, {3, 0}, {4, 0x7FF80000}, {5, 0}}, .expect = {{2, 0x7FF7FFFF}, {3, 0xFFFFFFFF}},
         .conditions = V},
        {.name = "denormal with DN = 0 sets E", .opcode = FADD, .fpscr = PR,
         .slots = {{2, hi_of(1.0)}, {3, 0}, {4, 0x00000001}, {5, 0}}, .conditions = E},
        {.name = "a denormal whose high word is zero is no zero with DN = 0", .opcode = FADD, .fpscr = PR,
         .slots = {{2, hi_of(1.0)}, {3, 0}, {4, 0}, {5, 1}}, .conditions = E},
        {.name = "nor when compared with zero", .opcode = FCMP_EQ, .fpscr = PR,
         .slots = {{2, 0}, {3, 0}, {4, 0}, {5, 1}}, .t_before = 1, .t_after = 0},
        {.name = "with DN = 1 it is a zero", .opcode = FCMP_EQ, .fpscr = PR | DN,
         .slots = {{2, 0}, {3, 0}, {4, 0}, {5, 1}}, .t_after = 1},
        {.name = "denormal n with DN = 1 is a zero: m is copied", .opcode = FADD, .fpscr = PR | DN,
         .slots = {{2, 0}, {3, 1}, {4, hi_of(1.0)}, {5, 0}}, .expect = {{2, hi_of(1.0)}, {3, 0}}},
        {.name = "max + max overflows", .opcode = FADD, .fpscr = PR,
         .slots = {{2, DMAX_HI}, {3, DMAX_LO}, {4, DMAX_HI}, {5, DMAX_LO}}, .expect = {{2, 0x7FF00000}, {3, 0}},
         .conditions = O},
        {.name = "max + max under round to zero", .opcode = FADD, .fpscr = PR | RTZ,
         .slots = {{2, DMAX_HI}, {3, DMAX_LO}, {4, DMAX_HI}, {5, DMAX_LO}}, .conditions = O},
        {.name = "1 / 10 to nearest", .opcode = FDIV, .fpscr = PR,
         .slots = {{2, hi_of(1.0)}, {3, 0}, {4, hi_of(10.0)}, {5, 0}}, .expect = {{2, 0x3FB99999}, {3, 0x9999999A}},
         .conditions = I},
        {.name = "1 / 10 toward zero", .opcode = FDIV, .fpscr = PR | RTZ,
         .slots = {{2, hi_of(1.0)}, {3, 0}, {4, hi_of(10.0)}, {5, 0}}, .expect = {{2, 0x3FB99999}, {3, 0x99999999}},
         .conditions = I},
        {.name = "1 / -0 = -inf", .opcode = FDIV, .fpscr = PR,
         .slots = {{2, hi_of(1.0)}, {3, 0}, {4, 0x80000000}, {5, 0}}, .expect = {{2, 0xFFF00000}, {3, 0}}, .conditions = Z},
        {.name = "sqrt 2 to nearest", .opcode = 0xF06D, .fpscr = PR, .slots = {{0, hi_of(2.0)}, {1, 0}},
         .expect = {{0, 0x3FF6A09E}, {1, 0x667F3BCD}}, .conditions = I},
        {.name = "sqrt 2 toward zero", .opcode = 0xF06D, .fpscr = PR | RTZ, .slots = {{0, hi_of(2.0)}, {1, 0}},
         .expect = {{0, 0x3FF6A09E}, {1, 0x667F3BCC}}, .conditions = I},
        {.name = "2^-537 squared is the smallest denormal, exact", .opcode = FMUL, .fpscr = PR,
         .slots = {{2, 0x1E600000}, {3, 0}, {4, 0x1E600000}, {5, 0}}, .expect = {{2, 0}, {3, 1}}},
        {.name = "DN = 1 flushes it", .opcode = FMUL, .fpscr = PR | DN,
         .slots = {{2, 0x1E600000}, {3, 0}, {4, 0x9E600000}, {5, 0}}, .expect = {{2, 0x80000000}, {3, 0}},
         .conditions = I | U},
        {.name = "GT 2 > 1", .opcode = FCMP_GT, .fpscr = PR,
         .slots = {{2, hi_of(2.0)}, {3, 0}, {4, hi_of(1.0)}, {5, 0}}, .t_after = 1},
        {.name = "EQ sees the low word", .opcode = FCMP_EQ, .fpscr = PR,
         .slots = {{2, hi_of(1.0)}, {3, 0}, {4, hi_of(1.0)}, {5, 1}}, .t_before = 1, .t_after = 0},
        {.name = "exact sum with I enabled reports", .opcode = FADD, .fpscr = PR | ENABLE_I,
         .slots = {{2, hi_of(1.0)}, {3, 0}, {4, hi_of(1.0)}, {5, 0}}, .report = true},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// These instructions move or edit bits and do no arithmetic: a NaN keeps its payload instead of
// becoming the default NaN, and no condition is raised. FPSCR must come back identical, so stale
// cause bits survive here, unlike after an FADD.
TEST_F(FpuArithmetic, SignAndConstantInstructionsLeaveFpscrAlone)
{
    // Bits 12-17 are the six cause bits and bits 2-6 the five sticky flags; the enable bits
    // between them stay clear. Starting with both fields full shows up any instruction that clears
    // the cause.
    constexpr uint32_t busy = 0x0003F07C | PR;  // stale cause bits, all flags, double precision
    // Slots number the physical registers, not the names in the opcode. With FR = 1 the banks are
    // swapped, so FR5 in 0xF59D lands in slot 16 + 5 = 21. The double negation changes only slot
    // 2, since the sign sits in the high word, and leaves the 7 in slot 3.
    const FpuCase cases[] = {
        {.name = "FNEG of a NaN flips only the sign", .opcode = 0xF24D, .fpscr = busy, .slots = {{2, 0x7FA00000}},
         .expect = {{2, 0xFFA00000}}, .fpscr_after = busy},
        {.name = "FABS of a NaN clears only the sign", .opcode = 0xF25D, .fpscr = busy, .slots = {{2, 0xFFC00001}},
         .expect = {{2, 0x7FC00001}}, .fpscr_after = busy},
        {.name = "FNEG with PR = 1 flips the double's sign in the high slot", .opcode = 0xF24D, .fpscr = busy,
         .slots = {{2, hi_of(1.0)}, {3, 7}}, .expect = {{2, hi_of(-1.0)}}, .fpscr_after = busy},
        {.name = "FLDI0", .opcode = 0xF28D, .fpscr = busy, .expect = {{2, 0}}, .fpscr_after = busy},
        {.name = "FLDI1", .opcode = 0xF29D, .fpscr = busy, .expect = {{2, 0x3F800000}}, .fpscr_after = busy},
        {.name = "FLDI1 into the other bank's slot when FR = 1", .opcode = 0xF59D, .fpscr = FR,
         .expect = {{21, 0x3F800000}}, .fpscr_after = FR},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// The cause field describes the latest arithmetic instruction, while the flags gather conditions
// until software clears them. Both checks give the whole FPSCR value afterwards, so a change in
// some other field also fails.
TEST_F(FpuArithmetic, CauseIsClearedAndFlagsAreSticky)
{
    // 1 + 1 is exact, so 0x0003F07C loses the cause bits 0x3F000 and keeps the flags 0x7C.
    check({.name = "an exact add clears the cause field and keeps every flag", .opcode = FADD,
           .fpscr = 0x0003F07C, .slots = {{2, bits_of(1.0f)}, {4, bits_of(1.0f)}}, .expect = {{2, bits_of(2.0f)}},
           .fpscr_after = 0x0000007C});
    check({.name = "a new condition adds its cause to the old flags", .opcode = FDIV, .fpscr = 0x00000048,
           .slots = {{2, bits_of(1.0f)}, {4, bits_of(3.0f)}}, .expect = {{2, 0x3EAAAAAB}}, .fpscr_after = 0x0000104C});
}

// Runs one FDIV from memory instead of through a table row, because the address in the report
// depends on a real pc. 1 / +0 with Z enabled must log one message, raise the stop flag and leave
// the dividend in place.
TEST_F(FpuArithmetic, ReportNamesTheFollowingInstruction)
{
    cpu.fpscr = ENABLE_Z;
    cpu.fp[2] = bits_of(1.0f);
    cpu.fp[4] = 0;
    // The instruction has to be in memory at CODE before the run starts, since the interpreter
    // fetches it from there.
    put_code(CODE, {FDIV});
    cpu.pc = CODE;
    EXPECT_TRUE(interpret_until(CODE + 2));  // the step itself runs through fetch and the interpreter tree
    // ASSERT and not EXPECT: with an empty log the test must end here, before logged()[0] reads
    // past the end.
    ASSERT_EQ(logged().size(), 1u);
    // The address is that of the instruction after the FDIV, CODE + 2, as instructions are two
    // bytes long. It matches the pc checked below, so the pc has already moved on when the message
    // is written.
    EXPECT_EQ(logged()[0], "8C010002: FPU EXCEPTION!");
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(cpu.pc, CODE + 2);
    // The dividend is still 1.0 and not +infinity: a reported instruction must not write its
    // destination.
    EXPECT_EQ(cpu.fp[2], bits_of(1.0f));
}

}  // namespace

}  // namespace talvo
