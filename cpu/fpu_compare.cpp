// FCMP/EQ and FCMP/GT. The numeric comparison works on the bit patterns, so no operand ever
// reaches the host's floating-point unit.
#include "cpu/fpu_compare.h"

#include "cpu/ops.h"

namespace {

// Sign-magnitude patterns mapped onto integers that order like the values they stand for; both
// zeros map to 0.
int64_t ordered_key(uint32_t n, FpPrecision precision)
{
    if (precision == FP_DOUBLE) {
        const uint64_t bits = dr_bits(n);
        const int64_t magnitude = static_cast<int64_t>(bits & 0x7FFFFFFFFFFFFFFF);
        return (bits >> 63) != 0 ? -magnitude : magnitude;
    }
    const uint32_t bits = fr(n);
    const int64_t magnitude = bits & 0x7FFFFFFF;
    return (bits >> 31) != 0 ? -magnitude : magnitude;
}

FcmpResult numeric(uint32_t m, uint32_t n, FpPrecision precision)
{
    const int64_t value_n = ordered_key(n, precision);
    const int64_t value_m = ordered_key(m, precision);
    if (value_n == value_m) {
        return FCMP_EQUAL;
    }
    return value_n < value_m ? FCMP_LESS : FCMP_GREATER;
}

// Entry steps of both comparisons; returns the outcome.
FcmpResult begin_compare(uint32_t op)
{
    cpu.pc += 2;
    fpu_clear_cause();
    const FpPrecision precision = fpu_precision();
    return fcmp_compare(fp_register(field_m(op), precision), fp_register(field_n(op), precision), precision);
}

}  // namespace

FcmpResult fcmp_compare(uint32_t m, uint32_t n, FpPrecision precision)
{
    const FpClass class_m = fp_classify(m, precision);
    const FpClass class_n = fp_classify(n, precision);
    if (class_m == FP_SNAN || class_n == FP_SNAN) {
        return FCMP_INVALID;
    }
    if (class_m == FP_QNAN || class_n == FP_QNAN) {
        return FCMP_UNORDERED;
    }
    switch (class_m) {
    case FP_POS_ZERO:
    case FP_NEG_ZERO:
        // Zeros are equal whatever their signs, and with DN = 1 whatever their patterns.
        return fp_is_zero(class_n) ? FCMP_EQUAL : numeric(m, n, precision);
    case FP_NORMAL:
        if (class_n == FP_POS_INF) {
            return FCMP_GREATER;
        }
        if (class_n == FP_NEG_INF) {
            return FCMP_LESS;
        }
        return numeric(m, n, precision);
    case FP_POS_INF: return class_n == FP_POS_INF ? FCMP_EQUAL : FCMP_LESS;
    case FP_NEG_INF: return class_n == FP_NEG_INF ? FCMP_EQUAL : FCMP_GREATER;
    default: return numeric(m, n, precision);  // a denormal m
    }
}

void fcmp_invalid()
{
    fpu_set(FPU_SET_V);
    if (fpu_enabled(FPU_ENABLE_V)) {
        fpu_exception_report();
    } else {
        set_t(false);
    }
}

void op_fcmp_eq(uint32_t op)
{
    const FcmpResult result = begin_compare(op);
    if (result == FCMP_INVALID) {
        fcmp_invalid();
    } else {
        set_t(result == FCMP_EQUAL);
    }
}

void op_fcmp_gt(uint32_t op)
{
    const FcmpResult result = begin_compare(op);
    if (result == FCMP_INVALID || result == FCMP_UNORDERED) {
        fcmp_invalid();
    } else {
        set_t(result == FCMP_GREATER);
    }
}
