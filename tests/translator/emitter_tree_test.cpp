// The emitter tree against the interpreter tree, opcode by opcode: every thunk calls the routine
// the interpreter tree gives for the same opcode, and the block-ending ones end the block.
#include <gtest/gtest.h>

#include <cstring>

#include "cpu/interpreter.h"
#include "memory/memory_access.h"
#include "translator/code_buffer.h"
#include "translator/portable_backend.h"
#include "translator/translation.h"
#include "translator_machine.h"

namespace {

class EmitterTree : public TranslatorMachine {};

// The interpreter tree's own leaf for an opcode, found by walking its tables.
OpHandler interpreter_leaf(uint16_t opcode)
{
    int table = ROOT_TABLE;
    for (;;) {
        const int field = (opcode >> table_shapes[table].shift) & 0xF;
        const DecodeEntry entry = decode_layout[table][field];
        if (entry.kind != DecodeEntry::TABLE) {
            return interpreter_tree[table][field];
        }
        table = entry.index;
    }
}

TEST_F(EmitterTree, EveryEntryIsSet)
{
    for (int t = 0; t < TABLE_COUNT; t++) {
        for (int f = 0; f < 16; f++) {
            EXPECT_NE(nullptr, emitter_tree[t][f]) << table_shapes[t].name << " entry " << f;
        }
    }
}

// Each opcode is translated as a block of the portable backend, whose entries name the routines
// called: a CALL opcode gives its routine and the block goes on to the next instruction (here an
// illegal one); a block-ending or illegal opcode gives its routine and the block's end.
TEST_F(EmitterTree, ThunksCallTheInterpreterRoutineOfTheOpcode)
{
    set_translator_backend(TranslatorBackend::portable);
    constexpr uint32_t AT = 0x8C010000;
    put_code(AT + 2, {0x0000});
    for (uint32_t op = 0; op <= 0xFFFF; op++) {
        const int index = decode_instruction_index(static_cast<uint16_t>(op));
        if (index >= 0 && instruction_patterns[index].emit_kind == INLINE) {
            continue;
        }
        put_code(AT, {static_cast<uint16_t>(op)});
        const BlockHandle block = translate_block(AT, BlockKind::run);
        const auto* entries = reinterpret_cast<const PortableEntry*>(code_buffer.base + block - 1);
        const bool ends = index < 0 || instruction_patterns[index].emit_kind == ENDS;
        const OpHandler expected = interpreter_leaf(static_cast<uint16_t>(op));
        ASSERT_EQ(expected, entries[0].handler) << std::hex << "opcode " << op;
        ASSERT_EQ(op, entries[0].argument) << std::hex << "opcode " << op;
        if (ends) {
            ASSERT_EQ(nullptr, entries[1].handler) << std::hex << "opcode " << op << " must end its block";
        } else {
            ASSERT_EQ(&illegal_opcode, entries[1].handler) << std::hex << "opcode " << op << " must not end its block";
            ASSERT_EQ(nullptr, entries[2].handler);
        }
    }
}

TEST_F(EmitterTree, NopsBesidesNopItselfCallTheSharedNoOp)
{
    set_translator_backend(TranslatorBackend::portable);
    for (uint16_t op : {0x001B, 0x0038, 0x0382, 0x0583, 0x4A8E}) {
        put_code(0x8C010000, {op, 0x0000});
        const BlockHandle block = translate_block(0x8C010000, BlockKind::run);
        const auto* entries = reinterpret_cast<const PortableEntry*>(code_buffer.base + block - 1);
        EXPECT_EQ(&op_noop, entries[0].handler) << std::hex << op;
    }
}

}  // namespace
