#pragma once
// What every floating-point routine shares: the FPSCR condition bits, the register views of the
// current and the other bank, the precision of an instruction and the slots of its operands.
// Kept apart from the operand classes of fpu_shared.h, so that the host arithmetic of
// fpu_rounding.cpp needs only these.
#include <bit>
#include <cstdint>

#include "cpu/cpu_context.h"

namespace talvo {

enum class FpPrecision : uint8_t { single_precision, double_precision };

inline FpPrecision fpu_precision() { return (cpu.fpscr & FPSCR_PR) != 0 ? FpPrecision::double_precision : FpPrecision::single_precision; }

// FPSCR condition bits. A FPU_SET_x value sets the cause bit and its sticky flag together
// (E has no flag).
constexpr uint32_t FPU_SET_E = 0x00020000;
constexpr uint32_t FPU_SET_V = 0x00010040;
constexpr uint32_t FPU_SET_Z = 0x00008020;
constexpr uint32_t FPU_SET_O = 0x00004010;
constexpr uint32_t FPU_SET_U = 0x00002008;
constexpr uint32_t FPU_SET_I = 0x00001004;
constexpr uint32_t FPU_CAUSE_I = 0x00001000;
constexpr uint32_t FPU_CAUSE_MASK = 0x0003F000;
constexpr uint32_t FPU_FLAG_MASK = 0x0000007C;
constexpr uint32_t FPU_ENABLE_I = 1u << 7;
constexpr uint32_t FPU_ENABLE_U = 1u << 8;
constexpr uint32_t FPU_ENABLE_O = 1u << 9;
constexpr uint32_t FPU_ENABLE_Z = 1u << 10;
constexpr uint32_t FPU_ENABLE_V = 1u << 11;
constexpr uint32_t FPSCR_RM_TOWARD_ZERO = 1u << 0;  // the only RM bit consulted

inline void fpu_clear_cause() { cpu.fpscr &= 0xFFFC0FFF; }
inline void fpu_set(uint32_t condition) { cpu.fpscr |= condition; }
inline bool fpu_enabled(uint32_t enable) { return (cpu.fpscr & enable) != 0; }
inline bool fpu_round_toward_zero() { return (cpu.fpscr & FPSCR_RM_TOWARD_ZERO) != 0; }

// Register views. n is a register number of the current bank (0-15); the bank is chosen afresh
// at every access from FPSCR.FR.
inline uint32_t fpu_bank_base() { return (cpu.fpscr & FPSCR_FR) != 0 ? 16 : 0; }
inline uint32_t& fr(uint32_t n) { return cpu.fp[fpu_bank_base() + (n & 15)]; }
inline uint32_t& xf(uint32_t n) { return cpu.fp[(fpu_bank_base() ^ 16) + (n & 15)]; }

// A double: the even slot holds the high half, the odd slot the low half.
inline uint64_t dr_bits(uint32_t n) { return (static_cast<uint64_t>(fr(n)) << 32) | fr(n + 1); }
inline void set_dr_bits(uint32_t n, uint64_t bits)
{
    fr(n) = static_cast<uint32_t>(bits >> 32);
    fr(n + 1) = static_cast<uint32_t>(bits);
}
inline float fr_value(uint32_t n) { return std::bit_cast<float>(fr(n)); }
inline double dr_value(uint32_t n) { return std::bit_cast<double>(dr_bits(n)); }

// The first slot of an arithmetic operand. In double precision the low bit of the register field
// is ignored, so DRn with n odd is the pair n - 1, n; every double read or written by arithmetic
// and conversions follows this rule.
inline uint32_t fp_register(uint32_t field, FpPrecision precision)
{
    return precision == FpPrecision::double_precision ? (field & 14) : (field & 15);
}

}  // namespace talvo
