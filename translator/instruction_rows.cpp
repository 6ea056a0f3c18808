// The instruction list as the translator reads it: each row's routine and the slot rule.
#include "cpu/interpreter.h"
#include "cpu/ops.h"
#include "translator/translation.h"

namespace talvo {

namespace {

constexpr OpHandler routine_of_row[INSTRUCTION_COUNT] = {
#define INSTRUCTION(pattern, syntax, handler, flags, x64_emitter) &handler,
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
};

}  // namespace

OpHandler row_routine(int row) { return routine_of_row[row]; }

OpHandler interpreter_routine(uint32_t opcode)
{
    const int row = instruction_row(opcode);
    return row < 0 ? &illegal_opcode : routine_of_row[row];
}

bool slot_translatable(uint32_t slot_opcode)
{
    const int row = instruction_row(slot_opcode);
    return row >= 0 && !instruction_patterns[row].has(ENDS_BLOCK);
}

}  // namespace talvo
