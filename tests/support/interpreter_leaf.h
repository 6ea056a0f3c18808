#pragma once
// The interpreter routine an opcode reaches, found by walking the tree's tables by the shared
// layout: what the tests compare the other trees and the translator with.
#include <cstdint>

#include "cpu/decode_tree.h"
#include "cpu/interpreter.h"

namespace talvo {

inline OpHandler interpreter_leaf(uint16_t opcode)
{
    int table = ROOT_TABLE;
    for (;;) {
        const int field = (opcode >> table_shapes[table].shift) & 0xF;
        const DecodeEntry entry = decode_layout[table][field];
        if (entry.kind != DecodeEntry::Kind::table) {
            return interpreter_tree[table][field];
        }
        table = entry.index;
    }
}

}  // namespace talvo
