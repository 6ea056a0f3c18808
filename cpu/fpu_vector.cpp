// The vector instructions FIPR and FTRV and their shared inner product.
#include "cpu/fpu_vector.h"

#include "cpu/fpu_rounding.h"
#include "cpu/fpu_shared.h"
#include "cpu/ops.h"

namespace talvo {

void fipr_core(uint32_t a, uint32_t b)
{
    const uint32_t result = b + 3;
    FpClass cx[4];
    FpClass cy[4];
    for (uint32_t i = 0; i < 4; i++) {
        cx[i] = fp_classify_value(fr(a + i));
        cy[i] = fp_classify_value(fr(b + i));
    }
    for (uint32_t i = 0; i < 4; i++) {
        if (cx[i] == FpClass::snan || cy[i] == FpClass::snan) {
            fp_invalid(result, FpPrecision::single_precision);
            return;
        }
    }
    for (uint32_t i = 0; i < 4; i++) {
        if ((fp_is_inf(cx[i]) && fp_is_zero(cy[i])) || (fp_is_zero(cx[i]) && fp_is_inf(cy[i]))) {
            fp_invalid(result, FpPrecision::single_precision);
            return;
        }
    }
    for (uint32_t i = 0; i < 4; i++) {
        if (cx[i] == FpClass::qnan || cy[i] == FpClass::qnan) {
            fp_set_qnan(result, FpPrecision::single_precision);
            return;
        }
    }
    bool positive_infinity = false;
    bool negative_infinity = false;
    for (uint32_t i = 0; i < 4; i++) {
        if (fp_is_inf(cx[i]) || fp_is_inf(cy[i])) {
            const bool negative = ((fr(a + i) ^ fr(b + i)) >> 31) != 0;
            (negative ? negative_infinity : positive_infinity) = true;
        }
    }
    if (positive_infinity && negative_infinity) {
        fp_invalid(result, FpPrecision::single_precision);
        return;
    }
    if (positive_infinity || negative_infinity) {
        fr(result) = positive_infinity ? 0x7F800000 : 0xFF800000;
        return;
    }
    // Only zeros, denormals and normals remain. Elements that count as zeros become true zeros
    // in their registers (with DN = 1 this flushes denormal elements).
    uint64_t x[4];
    uint64_t y[4];
    for (uint32_t i = 0; i < 4; i++) {
        if (fp_is_zero(cx[i])) {
            fr(a + i) &= 0x80000000;
        }
        if (fp_is_zero(cy[i])) {
            fr(b + i) &= 0x80000000;
        }
    }
    for (uint32_t i = 0; i < 4; i++) {
        x[i] = fp_single_to_double_bits(fr(a + i));
        y[i] = fp_single_to_double_bits(fr(b + i));
    }
    const float sum = fipr_round_sum(x, y);
    fpu_set(FPU_SET_I);  // the inner product is always reported inexact
    fp_result_check(result, sum);
}

void op_fipr(uint32_t op)
{
    cpu.pc += 2;
    fpu_clear_cause();
    const uint32_t m = (op >> 8) & 3;
    const uint32_t n = (op >> 10) & 3;
    fipr_core(4 * m, 4 * n);
}

void op_ftrv(uint32_t op)
{
    cpu.pc += 2;
    fpu_clear_cause();
    const uint32_t a = 4 * ((op >> 10) & 3);
    const uint32_t d = 12 - a;  // the scratch vector: the one diagonally opposite FVn
    uint32_t saved = cpu.fpscr;
    // The rows run without the V, O, U and I enables, so that each row stores its default result
    // and the one report, if any, comes at the end.
    cpu.fpscr &= 0xFFFFF47F;
    uint32_t scratch[4];
    for (uint32_t j = 0; j < 4; j++) {
        scratch[j] = fr(d + j);
    }
    uint32_t results[4];
    for (uint32_t i = 0; i < 4; i++) {
        for (uint32_t j = 0; j < 4; j++) {
            fr(d + j) = xf(i + 4 * j);
        }
        fipr_core(a, d);
        saved |= cpu.fpscr & (FPU_CAUSE_MASK | FPU_FLAG_MASK);
        results[i] = fr(d + 3);
    }
    for (uint32_t j = 0; j < 4; j++) {
        fr(d + j) = scratch[j];
    }
    cpu.fpscr = saved;
    if ((saved & (FPU_ENABLE_V | FPU_ENABLE_O | FPU_ENABLE_U | FPU_ENABLE_I)) != 0) {
        fpu_exception_report();
        return;
    }
    for (uint32_t i = 0; i < 4; i++) {
        fr(a + i) = results[i];
    }
}

}  // namespace talvo
