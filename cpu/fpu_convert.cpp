// The conversions FLOAT, FTRC, FCNVSD and FCNVDS. Like the arithmetic they advance pc first and
// start with a clear cause field.
#include "cpu/fpu_rounding.h"
#include "cpu/fpu_shared.h"
#include "cpu/ops.h"

namespace talvo {

namespace {

void begin_conversion()
{
    cpu.pc += 2;
    fpu_clear_cause();
}

// The slot pair of a double operand named by a register field (its low bit is ignored).
uint32_t pair_of(uint32_t field) { return field & 14; }

constexpr uint32_t FTRC_NEGATIVE_LIMIT = 0x80000000;
constexpr uint32_t FTRC_POSITIVE_LIMIT = 0x7FFFFFFF;

// Truncates a non-NaN double pattern toward zero. Stores the result in value and returns 0 when
// it fits a signed 32-bit integer, -1 below it and +1 above it.
int truncate_to_int32(uint64_t bits, uint32_t& value)
{
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased < 1023) {  // zeros, denormals and everything below 1 in magnitude
        value = 0;
        return 0;
    }
    const int exponent = biased - 1023;
    if (exponent >= 32) {  // 2^32 and beyond, infinities included
        return negative ? -1 : 1;
    }
    const uint64_t significand = (bits & 0x000FFFFFFFFFFFFF) | 0x0010000000000000;
    const uint64_t magnitude = significand >> (52 - exponent);
    if (negative) {
        if (magnitude > 0x80000000) {
            return -1;
        }
        value = static_cast<uint32_t>(0 - magnitude);
        return 0;
    }
    if (magnitude > 0x7FFFFFFF) {
        return 1;
    }
    value = static_cast<uint32_t>(magnitude);
    return 0;
}

void ftrc_saturate(uint32_t limit)
{
    fpu_set(FPU_SET_V);
    if (fpu_enabled(FPU_ENABLE_V)) {
        fpu_exception_report();
    } else {
        cpu.fpul = limit;
    }
}

}  // namespace

void op_float(uint32_t op)
{
    begin_conversion();
    const int32_t v = static_cast<int32_t>(cpu.fpul);
    if (fpu_precision() == FpPrecision::double_precision) {
        // Every 32-bit integer is a double: nothing to round and nothing to report.
        set_dr_bits(pair_of(field_n(op)), std::bit_cast<uint64_t>(static_cast<double>(v)));
    } else {
        fr(field_n(op)) = std::bit_cast<uint32_t>(fpu_round_int_to_single(v));
    }
}

void op_ftrc(uint32_t op)
{
    begin_conversion();
    uint64_t bits;
    if (fpu_precision() == FpPrecision::double_precision) {
        bits = dr_bits(pair_of(field_n(op)));
        if ((bits & 0x7FFFFFFFFFFFFFFF) > 0x7FF0000000000000) {
            ftrc_saturate(FTRC_NEGATIVE_LIMIT);
            return;
        }
    } else {
        const uint32_t single = fr(field_n(op));
        if ((single & 0x7FFFFFFF) > 0x7F800000) {
            ftrc_saturate(FTRC_NEGATIVE_LIMIT);
            return;
        }
        bits = fp_single_to_double_bits(single);
    }
    uint32_t value = 0;
    const int range = truncate_to_int32(bits, value);
    if (range < 0) {
        ftrc_saturate(FTRC_NEGATIVE_LIMIT);
    } else if (range > 0) {
        ftrc_saturate(FTRC_POSITIVE_LIMIT);
    } else {
        cpu.fpul = value;
    }
}

void op_fcnvsd(uint32_t op)
{
    begin_conversion();
    const uint32_t n = pair_of(field_n(op));
    switch (fp_classify_value(cpu.fpul)) {
    case FpClass::pos_zero:
    case FpClass::neg_zero: set_dr_bits(n, static_cast<uint64_t>(cpu.fpul & 0x80000000) << 32); break;
    case FpClass::denormal: fpu_set(FPU_SET_E); break;
    case FpClass::qnan: fp_set_qnan(n, FpPrecision::double_precision); break;
    case FpClass::snan: fp_invalid(n, FpPrecision::double_precision); break;
    default: set_dr_bits(n, fp_single_to_double_bits(cpu.fpul)); break;  // normals and infinities
    }
}

void op_fcnvds(uint32_t op)
{
    begin_conversion();
    const uint32_t m = pair_of(field_n(op));  // the DRm field sits in bits 11-8
    switch (fp_classify(m, FpPrecision::double_precision)) {
    case FpClass::pos_zero: fp_result_check_single(cpu.fpul, 0.0f); break;
    case FpClass::neg_zero: fp_result_check_single(cpu.fpul, -0.0f); break;
    case FpClass::denormal: fpu_set(FPU_SET_E); break;
    case FpClass::normal: fp_result_check_single(cpu.fpul, fpu_round_double_to_single(dr_value(m))); break;
    case FpClass::pos_inf: cpu.fpul = 0x7F800000; break;
    case FpClass::neg_inf: cpu.fpul = 0xFF800000; break;
    case FpClass::qnan: cpu.fpul = FP_SINGLE_QNAN; break;
    case FpClass::snan:
        fpu_set(FPU_SET_V);
        if (fpu_enabled(FPU_ENABLE_V)) {
            fpu_exception_report();
        } else {
            cpu.fpul = FP_SINGLE_QNAN;
        }
        break;
    }
}

}  // namespace talvo
