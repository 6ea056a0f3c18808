#pragma once
// Declarations of every instruction routine named in instruction_set.inc.
#include <cstdint>

namespace talvo {

#define INSTRUCTION(pattern, syntax, handler, effects, x64_emitter) void handler(uint32_t opcode);
#include "cpu/instruction_set.inc"
#undef INSTRUCTION

}  // namespace talvo
