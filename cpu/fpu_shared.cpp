#include "cpu/fpu_shared.h"

#include <cstdio>

#include "base/run_flags.h"

namespace talvo {

namespace {

bool denormals_are_zero() { return (cpu.fpscr & FPSCR_DN) != 0; }

}  // namespace

// With DN = 1 a denormal is reported as a zero of its own sign, so 0x80000001 gives neg_zero; with
// DN = 0 it gives denormal.
FpClass fp_classify_value(uint32_t x)
{
    const uint32_t a = x & 0x7FFFFFFF;
    const bool negative = (x >> 31) != 0;
    if (a < 0x00800000) {
        if (denormals_are_zero() || a == 0) {
            return negative ? FpClass::neg_zero : FpClass::pos_zero;
        }
        return FpClass::denormal;
    }
    if (a < 0x7F800000) {
        return FpClass::normal;
    }
    if (a == 0x7F800000) {
        return negative ? FpClass::neg_inf : FpClass::pos_inf;
    }
    // A clear top fraction bit marks the quiet NaN on this processor.
    return a < 0x7FC00000 ? FpClass::qnan : FpClass::snan;
}

FpClass fp_classify_double_value(uint32_t hi, uint32_t lo)
{
    const uint32_t a = hi & 0x7FFFFFFF;
    const bool negative = (hi >> 31) != 0;
    if (a < 0x00100000) {
        // With DN = 0 a double is a zero only when both halves are: a zero high word with a
        // nonzero low word is a denormal and must not pass as zero.
        if (denormals_are_zero() || (a == 0 && lo == 0)) {
            return negative ? FpClass::neg_zero : FpClass::pos_zero;
        }
        return FpClass::denormal;
    }
    if (a < 0x7FF00000) {
        return FpClass::normal;
    }
    if (a == 0x7FF00000) {
        if (lo == 0) {
            return negative ? FpClass::neg_inf : FpClass::pos_inf;
        }
        // The high word holds the top fraction bit, clear here, so a fraction that is nonzero only
        // in the low word is a quiet NaN.
        return FpClass::qnan;
    }
    return a < 0x7FF80000 ? FpClass::qnan : FpClass::snan;
}

FpClass fp_classify(uint32_t n, FpPrecision precision)
{
    if (precision == FpPrecision::double_precision) {
        // n must be the even slot of the pair, as fp_register yields in double precision.
        return fp_classify_double_value(fr(n), fr(n + 1));
    }
    return fp_classify_value(fr(n));
}

void fp_set_zero(uint32_t n, uint32_t sign, FpPrecision precision)
{
    fr(n) = sign != 0 ? 0x80000000 : 0x00000000;
    if (precision == FpPrecision::double_precision) {
        fr(n + 1) = 0;
    }
}

void fp_set_inf(uint32_t n, uint32_t sign, FpPrecision precision)
{
    if (precision == FpPrecision::double_precision) {
        fr(n) = sign != 0 ? 0xFFF00000 : 0x7FF00000;
        fr(n + 1) = 0;
    } else {
        fr(n) = sign != 0 ? 0xFF800000 : 0x7F800000;
    }
}

void fp_set_qnan(uint32_t n, FpPrecision precision)
{
    if (precision == FpPrecision::double_precision) {
        set_dr_bits(n, FP_DOUBLE_QNAN);
    } else {
        fr(n) = FP_SINGLE_QNAN;
    }
}

void fp_copy(uint32_t m, uint32_t n, FpPrecision precision)
{
    fr(n) = fr(m);
    if (precision == FpPrecision::double_precision) {
        fr(n + 1) = fr(m + 1);
    }
}

// With V enabled the destination keeps its old value; the quiet NaN is written only when the
// exception is masked.
void fp_invalid(uint32_t n, FpPrecision precision)
{
    fpu_set(FPU_SET_V);
    if (fpu_enabled(FPU_ENABLE_V)) {
        fpu_exception_report();
    } else {
        fp_set_qnan(n, precision);
    }
}

void fp_divide_by_zero(uint32_t n, uint32_t sign, FpPrecision precision)
{
    fpu_set(FPU_SET_Z);
    if (fpu_enabled(FPU_ENABLE_Z)) {
        fpu_exception_report();
    } else {
        fp_set_inf(n, sign, precision);
    }
}

void fp_result_check_single(uint32_t& destination, float value)
{
    uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude == 0x7F800000) {
        fpu_set(FPU_SET_O);
        if (fpu_round_toward_zero()) {
            // Keeps the sign and steps down to the largest finite value: 0xFF800000 becomes
            // 0xFF7FFFFF.
            bits = (bits & 0x80000000) | 0x7F7FFFFF;
        }
    } else if (magnitude < 0x00800000) {
        if (denormals_are_zero() && magnitude != 0) {
            fpu_set(FPU_SET_I);
            bits &= 0x80000000;
        }
        if ((cpu.fpscr & FPU_CAUSE_I) != 0) {
            fpu_set(FPU_SET_U);
        }
    }
    // Any of the enables O, U or I stops every result that reaches this point, exact or not.
    if (fpu_enabled(FPU_ENABLE_O | FPU_ENABLE_U | FPU_ENABLE_I)) {
        fpu_exception_report();
        return;
    }
    destination = bits;
}

void fp_result_check(uint32_t n, float value) { fp_result_check_single(fr(n), value); }

// Follows the same steps as the single check, but writes both halves of the pair or neither.
void fp_result_check(uint32_t n, double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint64_t sign = bits & 0x8000000000000000;
    const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFF;
    if (magnitude == 0x7FF0000000000000) {
        fpu_set(FPU_SET_O);
        if (fpu_round_toward_zero()) {
            bits = sign | 0x7FEFFFFFFFFFFFFF;
        }
    } else if (magnitude < 0x0010000000000000) {
        if (denormals_are_zero() && magnitude != 0) {
            fpu_set(FPU_SET_I);
            bits = sign;
        }
        if ((cpu.fpscr & FPU_CAUSE_I) != 0) {
            fpu_set(FPU_SET_U);
        }
    }
    if (fpu_enabled(FPU_ENABLE_O | FPU_ENABLE_U | FPU_ENABLE_I)) {
        fpu_exception_report();
        return;
    }
    set_dr_bits(n, bits);
}

// Only requests a stop and logs; it returns normally, so callers must themselves skip the write to
// the destination. Comparisons and conversions advance pc on entry, so the value printed is the
// advanced one.
void fpu_exception_report()
{
    request_stop(StopReason::fpu_exception);
    char line[LOG_LINE_SIZE];
    std::snprintf(line, sizeof line, "%X: FPU EXCEPTION!", cpu.pc);
    log_message(line);
}

uint64_t fp_single_to_double_bits(uint32_t x)
{
    const uint64_t sign = static_cast<uint64_t>(x >> 31) << 63;
    const uint32_t exponent = (x >> 23) & 0xFF;
    uint32_t fraction = x & 0x007FFFFF;
    if (exponent == 0xFF) {
        // Bit 22 of the fraction lands on bit 51, so a NaN stays quiet or signaling after
        // widening.
        return sign | 0x7FF0000000000000 | (static_cast<uint64_t>(fraction) << 29);
    }
    if (exponent == 0) {
        if (fraction == 0) {
            return sign;
        }
        // A single denormal is a normal double: shift the leading one up to the hidden bit.
        int32_t e = -126;
        // Ends because the fraction is nonzero. For x = 1 it shifts 23 times, e falls to -149 and
        // the biased exponent is 874, which is exactly 2^-149.
        while ((fraction & 0x00800000) == 0) {
            fraction <<= 1;
            e--;
        }
        fraction &= 0x007FFFFF;
        return sign | (static_cast<uint64_t>(e + 1023) << 52) | (static_cast<uint64_t>(fraction) << 29);
    }
    // Rebiases the exponent: 127 becomes 1023. For exponents below 127 the unsigned subtraction
    // wraps and the addition wraps it back, so 1 gives 897.
    const uint64_t double_exponent = static_cast<uint64_t>(exponent) - 127 + 1023;
    return sign | (double_exponent << 52) | (static_cast<uint64_t>(fraction) << 29);
}

}  // namespace talvo
