// Walks every opcode through the decoding trees and checks the legal set against an independent
// transcription of the instruction set's illegal entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "cpu/decode_tree.h"
#include "cpu/interpreter.h"
#include "cpu/ops.h"
#include "support/interpreter_leaf.h"

namespace talvo {

namespace {

bool in(uint32_t value, std::initializer_list<uint32_t> values) { return std::set<uint32_t>(values).count(value) != 0; }
bool in_range(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// Illegal entries, table by table, written out from the instruction set's encoding charts.
bool expected_illegal(uint16_t op)
{
    // The three nibbles below the top one: 0x4F83 has high 0xF, mid 8 and low 3.
    const uint32_t low = op & 0xF;
    const uint32_t mid = (op >> 4) & 0xF;
    const uint32_t high = (op >> 8) & 0xF;
    // Top nibbles without a case have no illegal entry and fall to the last default.
    switch (op >> 12) {
    case 0x0:
        switch (low) {
        case 0x0:
        case 0x1: return true;
        case 0x2: return in(mid, {5, 6, 7});
        case 0x3: return in(mid, {1, 3, 4, 5, 6, 7, 0xD, 0xE, 0xF});
        case 0x8: return mid >= 6;
        case 0x9: return mid >= 3;
        case 0xA: return mid == 4 || in_range(mid, 7, 0xE);
        case 0xB: return mid >= 3;
        default: return false;
        }
    case 0x2: return low == 3;
    case 0x3: return low == 1 || low == 9;
    case 0x4:
        switch (low) {
        case 0x0:
        case 0x1:
        case 0x5:
        case 0x8:
        case 0x9:
        case 0xB: return mid >= 3;
        case 0x2: return mid == 4 || in_range(mid, 7, 0xE);
        case 0x3:
        case 0x7:
        case 0xE: return in(mid, {5, 6, 7});
        case 0x4: return mid == 1 || mid >= 3;
        case 0x6:
        case 0xA: return mid == 3 || mid == 4 || in_range(mid, 7, 0xE);
        default: return false;
        }
    // This row is chosen by its second nibble, so 0x82xx is illegal whatever the low byte holds.
    case 0x8: return in(high, {2, 3, 6, 7, 0xA, 0xC, 0xE});
    case 0xF:
        if (low == 0xF) {
            return true;
        }
        if (low != 0xD) {
            return false;
        }
        // Opcodes of the form 0xFnFD are split once more by the second nibble: 0xF3FD is legal
        // because 3 isn't listed, and 0xFFFD is illegal.
        if (mid == 0xF) {
            return in(high, {0, 2, 4, 6, 7, 8, 0xA, 0xC, 0xE, 0xF});
        }
        return in(mid, {7, 0xC, 0xD});
    default: return false;
    }
}


// Compares three answers for each opcode: the charts above, a negative index from the decoding
// layout, and illegal_opcode as the interpreter's leaf. Reporting all three tells which side
// strayed.
TEST(DecodeTree, LegalSetOfAllOpcodesMatchesTheEncodingCharts)
{
    int mismatches = 0;
    // The counter is wider than an opcode because a 16-bit one would wrap from 0xFFFF to 0 and
    // never end the loop.
    for (uint32_t op = 0; op <= 0xFFFF; op++) {
        const bool expected = expected_illegal(static_cast<uint16_t>(op));
        const bool layout_illegal = decode_instruction_index(static_cast<uint16_t>(op)) < 0;
        const bool tree_illegal = interpreter_leaf(static_cast<uint16_t>(op)) == &illegal_opcode;
        if (expected != layout_illegal || expected != tree_illegal) {
            ADD_FAILURE() << std::hex << "opcode 0x" << op << " expected illegal=" << expected
                          << " layout=" << layout_illegal << " tree=" << tree_illegal;
            // Gives up at the 21st mismatch, so that one wrong table doesn't flood the output with
            // failures.
            if (++mismatches > 20) {
                return;
            }
        }
    }
}

// Ignored nibbles must not change the routine: 0x0F08 reaches op_clrt like 0x0008, and 0xF1FD,
// 0xF5FD, 0xF9FD and 0xFDFD all reach op_ftrv. Illegal neighbours, such as 0x4214 beside 0x4A16,
// show that the nibbles which do count are still read.
TEST(DecodeTree, NibblesNoTableIndexesAreIgnored)
{
    struct Case {
        uint16_t opcode;
        OpHandler routine;
    };
    const Case cases[] = {
        {0x0F08, &op_clrt}, {0x0509, &op_noop}, {0x0A0B, &op_rts},  {0x0009, &op_noop},
        {0x4214, &illegal_opcode}, {0x4230, &illegal_opcode}, {0x4231, &illegal_opcode},
        {0x4232, &op_stc_l_sgr}, {0x42F2, &op_stc_l_dbr}, {0x4A16, &op_lds_l_macl},
        {0x4000, &op_shll}, {0x4020, &op_shll}, {0x0000, &illegal_opcode}, {0x0001, &illegal_opcode},
        // Floating point: the FnFD table and the vector forms.
        {0xF3FD, &op_fschg}, {0xFBFD, &op_frchg}, {0xFFFD, &illegal_opcode}, {0xF0FD, &illegal_opcode},
        {0xF1FD, &op_ftrv}, {0xF5FD, &op_ftrv}, {0xF9FD, &op_ftrv}, {0xFDFD, &op_ftrv},
        {0xF0ED, &op_fipr}, {0xF6ED, &op_fipr}, {0xF17D, &illegal_opcode}, {0xF2CD, &illegal_opcode},
        {0xF12F, &illegal_opcode}, {0xF12E, &op_fmac}, {0xF12C, &op_fmov}, {0xF10D, &op_fsts},
        {0xF11D, &op_flds}, {0xF1AD, &op_fcnvsd}, {0xF1BD, &op_fcnvds},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interpreter_leaf(c.opcode), c.routine) << std::hex << "opcode 0x" << c.opcode;
    }
}

TEST(DecodeTree, TreeHasThirtyTablesOfTheDocumentedShape)
{
    // Root entries that are leaves rather than tables.
    for (int field : {1, 5, 7, 9, 0xA, 0xB, 0xD, 0xE}) {
        EXPECT_EQ(decode_layout[ROOT_TABLE][field].kind, DecodeEntry::Kind::leaf) << field;
    }
    // With the list above this covers the 16 values of the top nibble, each exactly once.
    for (int field : {0, 2, 3, 4, 6, 8, 0xC, 0xF}) {
        EXPECT_EQ(decode_layout[ROOT_TABLE][field].kind, DecodeEntry::Kind::table) << field;
    }
    // Every table but the root is reached from exactly one entry.
    int references[TABLE_COUNT] = {};
    // Counts how often each table is named as a child, leaving out other entries. A count of 2
    // would mean a shared table, a count of 0 one that no entry reaches.
    for (const auto& table : decode_layout) {
        for (const DecodeEntry& entry : table) {
            if (entry.kind == DecodeEntry::Kind::table) {
                references[entry.index]++;
            }
        }
    }
    EXPECT_EQ(references[ROOT_TABLE], 0);
    // Starts at 1 to pass over the root, which the check above wants at 0 references, so
    // ROOT_TABLE has to be index 0.
    for (int t = 1; t < TABLE_COUNT; t++) {
        EXPECT_EQ(references[t], 1) << table_shapes[t].name;
    }
}

}  // namespace

}  // namespace talvo
