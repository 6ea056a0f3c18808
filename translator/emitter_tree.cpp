// The emitter tree: the same 30 tables as the interpreter tree, built from the same instruction
// list, with OpEmitters as leaves. A CALL row becomes a call of its routine, an ENDS row a call
// that ends the block, an INLINE row its own emitter; the illegal leaf ends the block with a
// call of illegal_opcode.
#include <utility>

#include "cpu/interpreter.h"
#include "cpu/ops.h"
#include "memory/memory_access.h"
#include "translator/inline_emitters.h"
#include "translator/translation.h"

uint32_t translate_pc = 0;
uint8_t block_continue = 0;
bool translating_delay_slot = false;

namespace {

template <OpHandler Handler>
void emit_call_thunk(uint32_t op)
{
    block_emitter->call(Handler, op);
}

template <OpHandler Handler>
void emit_ending_thunk(uint32_t op)
{
    if (translating_delay_slot) {
        emit_ending_instruction_in_slot(Handler, op);
        return;
    }
    block_emitter->ending_call(Handler, op);
    block_continue = 0;
}

template <OpHandler Handler>
constexpr OpEmitter emitter_leaf(EmitKind kind, OpEmitter inline_emitter)
{
    switch (kind) {
    case CALL: return &emit_call_thunk<Handler>;
    case ENDS: return &emit_ending_thunk<Handler>;
    case INLINE: return inline_emitter;  // never no_inline: a test walks every entry of the tree
    }
    return nullptr;
}

constexpr OpEmitter emitter_leaves[INSTRUCTION_COUNT] = {
#define INSTRUCTION(pattern, syntax, handler, emit_kind, inline_emitter) emitter_leaf<&handler>(emit_kind, inline_emitter),
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
};

constexpr OpHandler routine_of_instruction[INSTRUCTION_COUNT] = {
#define INSTRUCTION(pattern, syntax, handler, emit_kind, inline_emitter) &handler,
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
};

template <int Table>
struct EmitterDispatch {
    static void run(uint32_t opcode) { emitter_tree[Table][(opcode >> table_shapes[Table].shift) & 0xF](opcode); }
};

}  // namespace

constinit const std::array<DecodeTable<OpEmitter>, TABLE_COUNT> emitter_tree =
    build_decode_tree<OpEmitter>(emitter_leaves, &emit_ending_thunk<&illegal_opcode>,
                                 make_dispatchers<OpEmitter, EmitterDispatch>(std::make_index_sequence<TABLE_COUNT>{}));

void emit_instruction(uint32_t opcode) { emitter_tree[ROOT_TABLE][(opcode >> 12) & 0xF](opcode); }

void emit_delay_slot()
{
    translate_pc += 2;
    translating_delay_slot = true;
    emit_instruction(read16(translate_pc));
    translating_delay_slot = false;
}

void end_block()
{
    block_emitter->close_block();
    block_continue = 0;
}

OpHandler interpreter_routine(uint32_t opcode)
{
    const int index = decode_instruction_index(static_cast<uint16_t>(opcode));
    return index < 0 ? &illegal_opcode : routine_of_instruction[index];
}
