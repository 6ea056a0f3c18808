#pragma once
// The code view's disassembler: one opcode in, its text out, in the system's terse assembler
// form (registers in decimal, immediates and displacements as the raw field in hexadecimal, no
// computed addresses). Opcodes the interpreter treats as illegal give "????".
#include <array>
#include <cstdint>
#include <string>

#include "cpu/decode_tree.h"

namespace talvo {

// Formats one opcode; the floating-point rows read PR and SZ from the FPSCR given.
using OpFormatter = std::string (*)(uint32_t opcode, uint32_t fpscr);

// The third tree built from instruction_set.inc, beside the interpreter's and the emitter's.
extern const std::array<DecodeTable<OpFormatter>, TABLE_COUNT> disassembler_tree;

// The text of the low 16 bits of `opcode`, with the floating-point rows shown as `fpscr`
// (normally cpu.fpscr) selects. Every call builds its own string, so any thread may call it.
std::string disassemble(uint32_t opcode, uint32_t fpscr);

}  // namespace talvo
