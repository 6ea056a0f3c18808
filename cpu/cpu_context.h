#pragma once
// The guest SH-4's architectural state: one static record that every instruction routine,
// the translated code and the debugger read and write directly.
#include <cstdint>

namespace talvo {

struct CpuContext {
    uint32_t r[16];   // R0-R15; only one set, banked registers are not kept
    uint32_t sr;
    uint32_t fp[32];  // bank 0 = slots 0-15, bank 1 = slots 16-31
    uint32_t gbr;
    uint32_t vbr;
    uint32_t mach;
    uint32_t macl;
    uint32_t pr;
    uint32_t ssr;
    uint32_t spc;
    uint32_t dbr;
    uint32_t sgr;
    uint32_t pc;      // address of the instruction being executed
    uint32_t fpscr;
    uint32_t fpul;
};

extern CpuContext cpu;

// Guest instructions retired since the machine started: a delayed branch and its slot are two, an
// illegal opcode none. Blocks made while the translator's `counting` setting is on add what each
// path through them retired as they leave (translated code reaches it beside `cpu`); a saved state
// carries the count, so that a resumed run goes on from where it was.
extern uint64_t retired_instructions;
inline uint64_t instructions_retired() { return retired_instructions; }
inline void set_instructions_retired(uint64_t count) { retired_instructions = count; }

// Every instruction routine: the zero-extended opcode in, the whole instruction done,
// including the PC update, on return.
using OpHandler = void (*)(uint32_t opcode);

// A TRAPA that the host serves itself (semihosting): given the instruction's immediate, returns
// true when it served the call, and TRAPA then only moves on to the next instruction; false takes
// the trap as the processor does. The shell installs one when asked; none is installed by default.
using TrapHandler = bool (*)(uint32_t immediate);
void set_trap_handler(TrapHandler handler);

// SR bits.
constexpr uint32_t SR_T = 1u << 0;
constexpr uint32_t SR_S = 1u << 1;
constexpr uint32_t SR_Q = 1u << 8;
constexpr uint32_t SR_M = 1u << 9;
constexpr uint32_t SR_VALID_MASK = 0x700083F3;

// FPSCR bits.
constexpr uint32_t FPSCR_RM = 3u << 0;
constexpr uint32_t FPSCR_DN = 1u << 18;
constexpr uint32_t FPSCR_PR = 1u << 19;
constexpr uint32_t FPSCR_SZ = 1u << 20;
constexpr uint32_t FPSCR_FR = 1u << 21;
constexpr uint32_t FPSCR_VALID_MASK = 0x003FFFFF;

constexpr uint32_t RESET_SR = 0x700000F0;
constexpr uint32_t RESET_VBR = 0x00000000;
constexpr uint32_t RESET_PC = 0xA0000000;
constexpr uint32_t RESET_FPSCR = 0x00040001;

// Stores the processor's reset values of SR, VBR, PC and FPSCR; nothing else changes.
void core_reset();

inline uint32_t t_bit() { return cpu.sr & SR_T; }
inline void set_t(bool value) { cpu.sr = (cpu.sr & ~SR_T) | (value ? SR_T : 0); }

// Operand fields of an opcode.
inline uint32_t field_n(uint32_t op) { return (op >> 8) & 0xF; }
inline uint32_t field_m(uint32_t op) { return (op >> 4) & 0xF; }
inline uint32_t field_imm8(uint32_t op) { return op & 0xFF; }
inline uint32_t field_disp4(uint32_t op) { return op & 0xF; }
inline uint32_t field_disp12(uint32_t op) { return op & 0xFFF; }

inline uint32_t sext8(uint32_t x) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(x & 0xFF))); }
inline uint32_t sext16(uint32_t x) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(x & 0xFFFF))); }
inline uint32_t sext12(uint32_t x) { return (x & 0x800) ? (x | 0xFFFFF000u) : (x & 0xFFF); }

}  // namespace talvo
