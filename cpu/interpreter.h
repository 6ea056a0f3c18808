#pragma once
// The interpreter tree and the routines that use it.
#include <cstdint>

#include "cpu/cpu_context.h"
#include "cpu/decode_tree.h"
#include "memory/memory_access.h"

namespace talvo {

// The halfword at the current guest PC.
inline uint16_t fetch_opcode() { return static_cast<uint16_t>(read16(cpu.pc)); }

extern const std::array<DecodeTable<OpHandler>, TABLE_COUNT> interpreter_tree;

// The delay-slot step: pc += 2, fetch the opcode there, run it through the interpreter tree. The
// slot counts as one retired instruction, whatever it holds.
void interp_step();
// Runs one opcode through the interpreter tree with pc as it stands.
void interp_execute(uint32_t opcode);

void op_noop(uint32_t opcode);
void illegal_opcode(uint32_t opcode);

}  // namespace talvo
