#pragma once
// The operand classes, the default results of special operands, the result check and the FPU
// exception report that every floating-point routine shares.
#include <cstdint>

#include "cpu/fpu_registers.h"

namespace talvo {

enum class FpClass : uint8_t {
    pos_zero,
    neg_zero,
    denormal,
    normal,
    pos_inf,
    neg_inf,
    qnan,
    snan,
};

inline bool fp_is_zero(FpClass c) { return c == FpClass::pos_zero || c == FpClass::neg_zero; }
inline bool fp_is_inf(FpClass c) { return c == FpClass::pos_inf || c == FpClass::neg_inf; }

// Classification of a single pattern, and of a double given as its two halves (DN applies).
FpClass fp_classify_value(uint32_t x);
FpClass fp_classify_double_value(uint32_t hi, uint32_t lo);
// Classifies FRn (single) or DRn (double).
FpClass fp_classify(uint32_t n, FpPrecision precision = fpu_precision());
// Bit 31 of slot n: the sign of FRn and of DRn alike.
inline uint32_t fp_sign(uint32_t n) { return fr(n) >> 31; }

// Default results, written by precision.
void fp_set_zero(uint32_t n, uint32_t sign, FpPrecision precision = fpu_precision());
void fp_set_inf(uint32_t n, uint32_t sign, FpPrecision precision = fpu_precision());
void fp_set_qnan(uint32_t n, FpPrecision precision = fpu_precision());
void fp_copy(uint32_t m, uint32_t n, FpPrecision precision = fpu_precision());

constexpr uint32_t FP_SINGLE_QNAN = 0x7FBFFFFF;
constexpr uint64_t FP_DOUBLE_QNAN = 0x7FF7FFFFFFFFFFFF;

// Set V; report when enabled, otherwise the default quiet NaN.
void fp_invalid(uint32_t n, FpPrecision precision = fpu_precision());
// Set Z; report when enabled, otherwise an infinity of the given sign.
void fp_divide_by_zero(uint32_t n, uint32_t sign, FpPrecision precision = fpu_precision());

// Overflow, underflow and the enable test for a rounded result, then the store into FRn, DRn or
// another 32-bit destination (FPUL).
void fp_result_check(uint32_t n, float value);
void fp_result_check(uint32_t n, double value);
void fp_result_check_single(uint32_t& destination, float value);

// Stops the run and logs "<address of the following instruction>: FPU EXCEPTION!".
void fpu_exception_report();

// The exact double of a single pattern of any class but NaN (denormals included).
uint64_t fp_single_to_double_bits(uint32_t x);

}  // namespace talvo
