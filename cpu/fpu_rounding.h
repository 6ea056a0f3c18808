#pragma once
// The only place where guest floating-point values meet host arithmetic. Operands are always
// finite and normal (the callers settle every special operand first). Each routine returns the
// exact result rounded by the guest's rule and sets cause and flag I when rounding changed it:
// RM bit 0 = 1 rounds toward zero, 0 to nearest with ties to even; a result that rounds to an
// infinity under round-to-nearest is that infinity, without I, whatever RM says (the result
// check then turns it into the largest finite value under round toward zero). Results in the
// denormal range are rounded to a denormal or a zero.
//
// Method: the host's own IEEE arithmetic, with the host rounding direction switched to the
// guest's and the host's inexact flag read back. The caller's floating-point environment
// (rounding direction, status flags, flush-to-zero) is saved before and restored after every
// routine, so the host program never sees a change.
#include <cstdint>

namespace talvo {

enum class FpOperation : uint8_t { ADD, SUB, MUL, DIV };

float fpu_round_arith(FpOperation operation, float a, float b);
double fpu_round_arith(FpOperation operation, double a, double b);
float fpu_round_sqrt(float a);
double fpu_round_sqrt(double a);
// a × b + c with one rounding.
float fpu_round_fma(float a, float b, float c);
float fpu_round_int_to_single(int32_t v);
float fpu_round_double_to_single(double v);

// The inner product of FIPR on eight singles given as their exact double patterns (zeros,
// denormals and normals only): the products in double with 29 fraction bits kept and the last one
// set, the sum ((p0 + p3) + p2) + p1 with 29 fraction bits kept, rounded to single to nearest.
// Sets no FPSCR bit.
float fipr_round_sum(const uint64_t x[4], const uint64_t y[4]);

}  // namespace talvo
