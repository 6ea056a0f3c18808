/*
 * Decodes an opcode four bits at a time through constant tables of function pointers. Bits 15-12
 * index the root table; an entry is either an instruction's handler or a dispatcher that picks
 * from a further table. Handlers move pc themselves, so it must already be at the opcode.
 */
#include "cpu/interpreter.h"

#include <cstdio>
#include <utility>

#include "cpu/ops.h"
#include "memory/memory_access.h"
#include "platform/platform.h"
#include "base/run_flags.h"

namespace talvo {

namespace {

constexpr OpHandler interpreter_leaves[INSTRUCTION_COUNT] = {
#define INSTRUCTION(pattern, syntax, handler, effects, x64_emitter) &handler,
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
};

template <int Table>
struct InterpreterDispatch {
    static void run(uint32_t opcode)
    {
        interpreter_tree[Table][(opcode >> table_shapes[Table].shift) & 0xF](opcode);
    }
};

}  // namespace

constinit const std::array<DecodeTable<OpHandler>, TABLE_COUNT> interpreter_tree =
    build_decode_tree<OpHandler>(interpreter_leaves, &illegal_opcode,
                                 make_dispatchers<OpHandler, InterpreterDispatch>(std::make_index_sequence<TABLE_COUNT>{}));

void interp_execute(uint32_t opcode) { interpreter_tree[ROOT_TABLE][(opcode >> 12) & 0xF](opcode); }

void interp_step()
{
    retired_instructions++;
    // For a branch at 0x1000 the slot is fetched from 0x1002, and an ordinary handler's own += 2
    // leaves pc at 0x1004.
    cpu.pc += 2;
    interp_execute(fetch_opcode());
}

void op_noop(uint32_t) { cpu.pc += 2; }

// Leaves pc on the opcode, so the logged address is the opcode's own, in a delay slot too.
void illegal_opcode(uint32_t opcode)
{
    request_stop(StopReason::illegal_instruction);
    if (platform != nullptr) {
        platform->dialogs.message_box("Error", "Illegal Opcode");
    }
    char line[LOG_LINE_SIZE];
    std::snprintf(line, sizeof line, "%X: Illegal instruction 0x%X", cpu.pc, opcode & 0xFFFF);
    log_message(line);
}

}  // namespace talvo
