// FADD, FSUB, FMUL, FDIV, FMAC, FSQRT and the sign and constant routines FNEG, FABS, FLDI0,
// FLDI1. Every special operand is settled from the class tables; only finite, normal operands
// reach the host arithmetic of fpu_rounding.
#include "cpu/fpu_rounding.h"
#include "cpu/fpu_shared.h"
#include "cpu/ops.h"

namespace talvo {

namespace {

// Executes the floating-point arithmetic and sign instructions directly on the register file in
// cpu. A two-operand routine first takes a snapshot of precision, register slots and operand
// classes, then settles NaNs and, except in division, denormals, and finally picks the result from
// the remaining classes. Each branch writes the destination at most once, and the classes are
// taken before that write, so an instruction may name the same register twice. FSQRT and FMAC
// follow the same sequence with their own order of checks. The sign and constant routines bypass
// all of this and work on the raw register bits.
struct Operands {
    FpPrecision precision;
    uint32_t n;
    uint32_t m;
    FpClass class_n;
    FpClass class_m;
};

// The entry steps of a two-operand arithmetic routine: the report address is the next
// instruction's, and the cause field holds this instruction's conditions only.
Operands begin_two_operand(uint32_t op)
{
    cpu.pc += 2;
    fpu_clear_cause();
    Operands o{};
    o.precision = fpu_precision();
    // Both fields go through fp_register, so in double precision a field of 5 selects slot 4 and
    // the operand is the pair 4, 5. The slot numbers kept here are the ones every later read and
    // write must use.
    o.n = fp_register(field_n(op), o.precision);
    o.m = fp_register(field_m(op), o.precision);
    o.class_n = fp_classify(o.n, o.precision);
    o.class_m = fp_classify(o.m, o.precision);
    return o;
}

// A signalling NaN makes the operation invalid; otherwise a quiet NaN gives the default NaN.
// True when one of them settled the instruction.
bool settle_nan_operands(const Operands& o)
{
    if (o.class_m == FpClass::snan || o.class_n == FpClass::snan) {
        fp_invalid(o.n, o.precision);
        return true;
    }
    if (o.class_m == FpClass::qnan || o.class_n == FpClass::qnan) {
        fp_set_qnan(o.n, o.precision);
        return true;
    }
    return false;
}

// Must follow settle_nan_operands: a denormal paired with a quiet NaN gives the default NaN, not
// the E condition. Division does not call this, because there some denormal operands still have a
// defined result.
bool settle_denormal_operands(const Operands& o)
{
    if (o.class_m == FpClass::denormal || o.class_n == FpClass::denormal) {
        fpu_set(FPU_SET_E);
        return true;
    }
    return false;
}

// Expects both classes to be normal. The operand values are read from the registers again here, so
// nothing may write to either operand beforehand.
void normal_result(const Operands& o, FpOperation operation)
{
    if (o.precision == FpPrecision::double_precision) {
        fp_result_check(o.n, fpu_round_arith(operation, dr_value(o.n), dr_value(o.m)));
    } else {
        fp_result_check(o.n, fpu_round_arith(operation, fr_value(o.n), fr_value(o.m)));
    }
}

// Only zeros and infinities carry their sign in the class, so the others map to themselves. A
// normal operand's sign has to be handled where its value is used.
FpClass negated(FpClass c)
{
    switch (c) {
    case FpClass::pos_zero: return FpClass::neg_zero;
    case FpClass::neg_zero: return FpClass::pos_zero;
    case FpClass::pos_inf: return FpClass::neg_inf;
    case FpClass::neg_inf: return FpClass::pos_inf;
    default: return c;
    }
}

// FSUB is FADD of the negated m: its table is FADD's with the signs of m's zeros and
// infinities swapped, and a copied m negated.
void add_or_subtract(uint32_t op, bool subtract)
{
    const Operands o = begin_two_operand(op);
    if (settle_nan_operands(o) || settle_denormal_operands(o)) {
        return;
    }
    const FpClass addend = subtract ? negated(o.class_m) : o.class_m;
    switch (addend) {
    case FpClass::pos_zero:
        // Adding +0 changes only one value: -0 + +0 is +0. FSUB arrives here with m = -0, so -0 -
        // -0 also becomes +0.
        if (o.class_n == FpClass::neg_zero) {
            fp_set_zero(o.n, 0, o.precision);
        }
        break;
    case FpClass::normal:
        if (fp_is_zero(o.class_n)) {
            fp_copy(o.m, o.n, o.precision);
            // 0 - m is the copied m with its sign flipped: 0 - 2.5 turns 0x40200000 into
            // 0xC0200000. One XOR serves both precisions, because the first slot of a double holds
            // the high half and with it the sign.
            if (subtract) {
                fr(o.n) ^= 0x80000000;
            }
        } else if (o.class_n == FpClass::normal) {
            // The registers still hold the original m, since only its class was negated, so the
            // subtraction itself must be passed on. An infinite n matches neither branch and stays
            // as it is.
            normal_result(o, subtract ? FpOperation::SUB : FpOperation::ADD);
        }
        break;
    case FpClass::pos_inf:
        // Infinities of opposite sign have no sum. For FSUB the class is already negated, so +inf
        // - -inf arrives here as +inf + +inf and gives +inf.
        if (o.class_n == FpClass::neg_inf) {
            fp_invalid(o.n, o.precision);
        } else {
            fp_set_inf(o.n, 0, o.precision);
        }
        break;
    case FpClass::neg_inf:
        if (o.class_n == FpClass::pos_inf) {
            fp_invalid(o.n, o.precision);
        } else {
            fp_set_inf(o.n, 1, o.precision);
        }
        break;
    default:  // a negative zero added leaves n as it is
        break;
    }
}

}  // namespace

void op_fadd(uint32_t op) { add_or_subtract(op, false); }
void op_fsub(uint32_t op) { add_or_subtract(op, true); }

void op_fmul(uint32_t op)
{
    const Operands o = begin_two_operand(op);
    if (settle_nan_operands(o) || settle_denormal_operands(o)) {
        return;
    }
    // Taken before any write to n. The sign of a zero or infinite product is the XOR of the
    // operand signs: -0 times 5 is -0.
    const uint32_t sign = fp_sign(o.n) ^ fp_sign(o.m);
    const bool zero_m = fp_is_zero(o.class_m);
    const bool zero_n = fp_is_zero(o.class_n);
    const bool inf_m = fp_is_inf(o.class_m);
    const bool inf_n = fp_is_inf(o.class_n);
    // Has to come before the two branches below, which would otherwise turn zero times infinity
    // into a plain zero.
    if ((zero_m && inf_n) || (inf_m && zero_n)) {
        fp_invalid(o.n, o.precision);
    } else if (zero_m || zero_n) {
        fp_set_zero(o.n, sign, o.precision);
    } else if (inf_m || inf_n) {
        fp_set_inf(o.n, sign, o.precision);
    } else {
        normal_result(o, FpOperation::MUL);
    }
}

void op_fdiv(uint32_t op)
{
    const Operands o = begin_two_operand(op);
    if (settle_nan_operands(o)) {
        return;
    }
    const uint32_t sign = fp_sign(o.n) ^ fp_sign(o.m);
    const bool zero_n = fp_is_zero(o.class_n);
    const bool inf_n = fp_is_inf(o.class_n);
    // Denormals are handled inside the cases because the other operand can take precedence: a
    // denormal n over zero is a division by zero, and over infinity it is a signed zero. With a
    // normal divisor it raises E, and a denormal divisor raises E whatever the non-NaN n.
    switch (o.class_m) {
    case FpClass::pos_zero:
    case FpClass::neg_zero:
        if (zero_n) {
            fp_invalid(o.n, o.precision);
        } else if (o.class_n == FpClass::denormal || o.class_n == FpClass::normal) {
            fp_divide_by_zero(o.n, sign, o.precision);
        } else if (o.class_m == FpClass::neg_zero) {
            // An infinity divided by -0 changes its sign; by +0 it stays as it is.
            fp_set_inf(o.n, o.class_n == FpClass::pos_inf ? 1 : 0, o.precision);
        }
        break;
    case FpClass::denormal: fpu_set(FPU_SET_E); break;
    case FpClass::normal:
        if (zero_n) {
            fp_set_zero(o.n, sign, o.precision);
        } else if (o.class_n == FpClass::denormal) {
            fpu_set(FPU_SET_E);
        } else if (o.class_n == FpClass::normal) {
            normal_result(o, FpOperation::DIV);
        } else {
            fp_set_inf(o.n, sign, o.precision);
        }
        break;
    // Infinity over infinity is invalid; any other n left here, denormals included, gives a zero
    // with the combined sign.
    default:  // an infinite divisor
        if (inf_n) {
            fp_invalid(o.n, o.precision);
        } else {
            fp_set_zero(o.n, sign, o.precision);
        }
        break;
    }
}

void op_fsqrt(uint32_t op)
{
    cpu.pc += 2;
    fpu_clear_cause();
    const FpPrecision precision = fpu_precision();
    const uint32_t n = fp_register(field_n(op), precision);
    // The sign matters only for denormals and normals: a negative denormal is invalid rather than
    // an E condition, while -0 passes through the default case unchanged.
    const bool negative = fp_sign(n) != 0;
    switch (fp_classify(n, precision)) {
    case FpClass::denormal:
        if (negative) {
            fp_invalid(n, precision);
        } else {
            fpu_set(FPU_SET_E);
        }
        break;
    case FpClass::normal:
        if (negative) {
            fp_invalid(n, precision);
            break;
        }
        if (precision == FpPrecision::double_precision) {
            const double root = fpu_round_sqrt(dr_value(n));
            // The enable bit alone decides. When it is set, the report is made and this routine
            // does not store the root, even an exact one such as 2 for an operand of 4.
            if (fpu_enabled(FPU_ENABLE_I)) {
                fpu_exception_report();
            } else {
                set_dr_bits(n, std::bit_cast<uint64_t>(root));
            }
        } else {
            const float root = fpu_round_sqrt(fr_value(n));
            if (fpu_enabled(FPU_ENABLE_I)) {
                fpu_exception_report();
            } else {
                fr(n) = std::bit_cast<uint32_t>(root);
            }
        }
        break;
    case FpClass::neg_inf:
    case FpClass::snan: fp_invalid(n, precision); break;
    case FpClass::qnan: fp_set_qnan(n, precision); break;
    default:  // zeros and +infinity are their own roots
        break;
    }
}

void op_fmac(uint32_t op)
{
    cpu.pc += 2;
    fpu_clear_cause();
    const uint32_t n = field_n(op);
    const uint32_t m = field_m(op);
    // FMAC computes FR0 * FRm + FRn and names single precision outright, so FPSCR.PR has no effect
    // on it.
    const FpClass c0 = fp_classify(0, FpPrecision::single_precision);
    const FpClass cm = fp_classify(m, FpPrecision::single_precision);
    const FpClass cn = fp_classify(n, FpPrecision::single_precision);
    if (c0 == FpClass::snan || cm == FpClass::snan || cn == FpClass::snan) {
        fp_invalid(n, FpPrecision::single_precision);
        return;
    }
    // A quiet NaN in the addend is deliberately not tested yet: zero times infinity must still be
    // invalid when FRn is a quiet NaN, and a denormal factor still raises E.
    if (c0 == FpClass::qnan || cm == FpClass::qnan) {
        fp_set_qnan(n, FpPrecision::single_precision);
        return;
    }
    if (c0 == FpClass::denormal || cm == FpClass::denormal) {
        fpu_set(FPU_SET_E);
        return;
    }
    const uint32_t product_sign = fp_sign(0) ^ fp_sign(m);
    const bool product_zero = fp_is_zero(c0) || fp_is_zero(cm);
    const bool product_inf = fp_is_inf(c0) || fp_is_inf(cm);
    if (product_zero && product_inf) {  // 0 × ∞, whatever the addend
        fp_invalid(n, FpPrecision::single_precision);
        return;
    }
    if (cn == FpClass::denormal) {
        fpu_set(FPU_SET_E);
        return;
    }
    if (cn == FpClass::qnan) {
        fp_set_qnan(n, FpPrecision::single_precision);
        return;
    }
    if (product_zero) {
        // A zero product leaves a nonzero addend alone; two zeros give the sign of all three.
        if (fp_is_zero(cn)) {
            fp_set_zero(n, product_sign ^ fp_sign(n), FpPrecision::single_precision);
        }
        return;
    }
    if (product_inf) {
        // The product's sign is compared with the addend's: FR0 = +inf, FRm = -2 and FRn = +inf
        // would be -inf + +inf, which is invalid. With a finite FRn the result is -inf.
        if (fp_is_inf(cn) && fp_sign(n) != product_sign) {
            fp_invalid(n, FpPrecision::single_precision);
        } else {
            fp_set_inf(n, product_sign, FpPrecision::single_precision);
        }
        return;
    }
    // A finite, normal product.
    if (fp_is_inf(cn)) {
        fp_set_inf(n, fp_sign(n), FpPrecision::single_precision);
        return;
    }
    // With DN = 1 a denormal pattern is classed as zero, so a literal zero replaces the raw bits,
    // which the host would otherwise add at their actual value. Dropping the sign of -0 is
    // harmless because the product is nonzero.
    const float addend = fp_is_zero(cn) ? 0.0f : fr_value(n);
    fp_result_check(n, fpu_round_fma(fr_value(0), fr_value(m), addend));
}

// Flips the sign bit whatever the operand's class, so NaNs and denormals raise nothing. The cause
// field is not cleared and keeps what an earlier instruction left there.
void op_fneg(uint32_t op)
{
    fr(field_n(op)) ^= 0x80000000;
    cpu.pc += 2;
}

// Clears the sign bit with no class check, as FNEG flips it: 0xC0200000 (-2.5) becomes 0x40200000.
void op_fabs(uint32_t op)
{
    fr(field_n(op)) &= 0x7FFFFFFF;
    cpu.pc += 2;
}

void op_fldi0(uint32_t op)
{
    fr(field_n(op)) = 0x00000000;
    cpu.pc += 2;
}

void op_fldi1(uint32_t op)
{
    // The single-precision pattern of 1.0: sign 0, biased exponent 127, fraction 0.
    fr(field_n(op)) = 0x3F800000;
    cpu.pc += 2;
}

}  // namespace talvo
