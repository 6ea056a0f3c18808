#pragma once
// The interpreter tree and the routines that use it.
#include <cstdint>

#include "cpu/cpu_context.h"
#include "cpu/decode_tree.h"

extern const std::array<DecodeTable<OpHandler>, TABLE_COUNT> interpreter_tree;

// The delay-slot step: pc += 2, fetch the opcode there, run it through the interpreter tree.
void interp_step();
// Runs one opcode through the interpreter tree with pc as it stands.
void interp_execute(uint32_t opcode);

void op_noop(uint32_t opcode);
void illegal_opcode(uint32_t opcode);
