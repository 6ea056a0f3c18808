#pragma once
// Declarations of every instruction routine named in instruction_set.inc.
#include <cstdint>

#define INSTRUCTION(pattern, syntax, handler, emit_kind, inline_emitter) void handler(uint32_t opcode);
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
