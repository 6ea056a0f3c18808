// FCMP/EQ and FCMP/GT. The numeric comparison works on the bit patterns, so no operand ever
// reaches the host's floating-point unit.
#include "cpu/fpu_compare.h"

#include "cpu/ops.h"

namespace talvo {

namespace {

// Sign-magnitude patterns mapped onto integers that order like the values they stand for; both
// zeros map to 0.
int64_t ordered_key(uint32_t n, FpPrecision precision)
{
    if (precision == FpPrecision::double_precision) {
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
        return FcmpResult::equal;
    }
    return value_n < value_m ? FcmpResult::less : FcmpResult::greater;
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
    if (class_m == FpClass::snan || class_n == FpClass::snan) {
        return FcmpResult::invalid;
    }
    if (class_m == FpClass::qnan || class_n == FpClass::qnan) {
        return FcmpResult::unordered;
    }
    switch (class_m) {
    case FpClass::pos_zero:
    case FpClass::neg_zero:
        // Zeros are equal whatever their signs, and with DN = 1 whatever their patterns.
        return fp_is_zero(class_n) ? FcmpResult::equal : numeric(m, n, precision);
    case FpClass::normal:
        if (class_n == FpClass::pos_inf) {
            return FcmpResult::greater;
        }
        if (class_n == FpClass::neg_inf) {
            return FcmpResult::less;
        }
        return numeric(m, n, precision);
    case FpClass::pos_inf: return class_n == FpClass::pos_inf ? FcmpResult::equal : FcmpResult::less;
    case FpClass::neg_inf: return class_n == FpClass::neg_inf ? FcmpResult::equal : FcmpResult::greater;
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
    if (result == FcmpResult::invalid) {
        fcmp_invalid();
    } else {
        set_t(result == FcmpResult::equal);
    }
}

void op_fcmp_gt(uint32_t op)
{
    const FcmpResult result = begin_compare(op);
    if (result == FcmpResult::invalid || result == FcmpResult::unordered) {
        fcmp_invalid();
    } else {
        set_t(result == FcmpResult::greater);
    }
}

}  // namespace talvo
