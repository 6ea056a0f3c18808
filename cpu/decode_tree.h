#pragma once
// The shape of the three decoding trees (interpreter, emitter, disassembler) and the compile-time
// builder that fills a tree of any leaf type from instruction_set.inc. All three trees have the
// same 30 tables of 16 entries, so they cannot disagree on which opcodes are legal.
#include <array>
#include <cstddef>
#include <cstdint>

namespace talvo {

// The metadata column of the instruction list: what the translator and the tests need to know
// of a row without reading its syntax text.
using RowFlags = uint8_t;
constexpr RowFlags PLAIN = 0;
constexpr RowFlags ENDS_BLOCK = 1 << 0;  // the last instruction of a translated block
constexpr RowFlags DELAY_SLOT = 1 << 1;  // runs the next instruction as its delay slot
constexpr RowFlags READS_T = 1 << 2;
constexpr RowFlags WRITES_T = 1 << 3;
constexpr RowFlags MEMORY = 1 << 4;  // reads or writes guest memory

struct InstructionPattern {
    uint16_t mask;   // the fixed bits
    uint16_t value;  // their values
    const char* syntax;
    RowFlags flags;

    constexpr bool has(RowFlags flag) const { return (flags & flag) != 0; }
};

constexpr InstructionPattern make_pattern(const char* bits, const char* syntax, RowFlags flags)
{
    uint16_t mask = 0;
    uint16_t value = 0;
    int count = 0;
    for (const char* c = bits; *c != '\0'; c++, count++) {
        mask <<= 1;
        value <<= 1;
        if (*c == '0' || *c == '1') {
            mask |= 1;
            value |= (*c == '1');
        }
    }
    if (count != 16) {
        throw "an instruction pattern must have 16 bits";
    }
    return InstructionPattern{mask, value, syntax, flags};
}

inline constexpr InstructionPattern instruction_patterns[] = {
#define INSTRUCTION(pattern, syntax, handler, flags, x64_emitter) make_pattern(pattern, syntax, flags),
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
};
constexpr int INSTRUCTION_COUNT = static_cast<int>(std::size(instruction_patterns));

// One table: the opcodes that reach it (fixed mask and value) and the 4-bit field it indexes.
struct TableShape {
    uint16_t mask;
    uint16_t value;
    uint8_t shift;
    const char* name;
};

constexpr int TABLE_COUNT = 30;
constexpr int ROOT_TABLE = 0;

inline constexpr TableShape table_shapes[TABLE_COUNT] = {
    {0x0000, 0x0000, 12, "root"},
    {0xF000, 0x0000, 0, "group 0"},
    {0xF00F, 0x0002, 4, "0nX2"},
    {0xF00F, 0x0003, 4, "0nX3"},
    {0xF00F, 0x0008, 4, "0nX8"},
    {0xF00F, 0x0009, 4, "0nX9"},
    {0xF00F, 0x000A, 4, "0nXA"},
    {0xF00F, 0x000B, 4, "0nXB"},
    {0xF000, 0x2000, 0, "group 2"},
    {0xF000, 0x3000, 0, "group 3"},
    {0xF000, 0x4000, 0, "group 4"},
    {0xF00F, 0x4000, 4, "4nX0"},
    {0xF00F, 0x4001, 4, "4nX1"},
    {0xF00F, 0x4002, 4, "4nX2"},
    {0xF00F, 0x4003, 4, "4nX3"},
    {0xF00F, 0x4004, 4, "4nX4"},
    {0xF00F, 0x4005, 4, "4nX5"},
    {0xF00F, 0x4006, 4, "4nX6"},
    {0xF00F, 0x4007, 4, "4nX7"},
    {0xF00F, 0x4008, 4, "4nX8"},
    {0xF00F, 0x4009, 4, "4nX9"},
    {0xF00F, 0x400A, 4, "4nXA"},
    {0xF00F, 0x400B, 4, "4nXB"},
    {0xF00F, 0x400E, 4, "4nXE"},
    {0xF000, 0x6000, 0, "group 6"},
    {0xF000, 0x8000, 8, "group 8"},
    {0xF000, 0xC000, 8, "group C"},
    {0xF000, 0xF000, 0, "group F"},
    {0xF00F, 0xF00D, 4, "FnXD"},
    {0xF0FF, 0xF0FD, 8, "FnFD"},
};

// What one entry of a table leads to.
struct DecodeEntry {
    enum class Kind : uint8_t { illegal, leaf, table } kind;
    uint16_t index;  // instruction index for LEAF, table index for TABLE
};

constexpr DecodeEntry find_decode_entry(int table, int field)
{
    const TableShape& shape = table_shapes[table];
    const uint16_t entry_mask = shape.mask | (0xF << shape.shift);
    const uint16_t entry_value = shape.value | (field << shape.shift);
    for (int t = 0; t < TABLE_COUNT; t++) {
        if (t != table && table_shapes[t].mask == entry_mask && table_shapes[t].value == entry_value) {
            return DecodeEntry{DecodeEntry::Kind::table, static_cast<uint16_t>(t)};
        }
    }
    DecodeEntry found{DecodeEntry::Kind::illegal, 0};
    for (int i = 0; i < INSTRUCTION_COUNT; i++) {
        const InstructionPattern& p = instruction_patterns[i];
        const bool only_indexed_bits_fixed = (p.mask & ~entry_mask) == 0;
        if (only_indexed_bits_fixed && (entry_value & p.mask) == p.value) {
            if (found.kind == DecodeEntry::Kind::leaf) {
                throw "two instruction patterns reach the same table entry";
            }
            found = DecodeEntry{DecodeEntry::Kind::leaf, static_cast<uint16_t>(i)};
        }
    }
    return found;
}

using DecodeLayout = std::array<std::array<DecodeEntry, 16>, TABLE_COUNT>;

constexpr DecodeLayout build_decode_layout()
{
    DecodeLayout layout{};
    for (int t = 0; t < TABLE_COUNT; t++) {
        for (int f = 0; f < 16; f++) {
            layout[t][f] = find_decode_entry(t, f);
        }
    }
    // Every instruction pattern must be reachable, or its line in the list is dead.
    for (int i = 0; i < INSTRUCTION_COUNT; i++) {
        bool reached = false;
        for (const auto& table : layout) {
            for (const DecodeEntry& entry : table) {
                reached = reached || (entry.kind == DecodeEntry::Kind::leaf && entry.index == i);
            }
        }
        if (!reached) {
            throw "an instruction pattern is not reached by any table entry";
        }
    }
    return layout;
}

inline constexpr DecodeLayout decode_layout = build_decode_layout();

template <typename Routine>
using DecodeTable = std::array<Routine, 16>;

// Fills a tree: leaves from the per-instruction routines, sub-tables through the dispatchers,
// everything else the illegal routine.
template <typename Routine>
constexpr std::array<DecodeTable<Routine>, TABLE_COUNT> build_decode_tree(
    const Routine (&leaves)[INSTRUCTION_COUNT], Routine illegal, const std::array<Routine, TABLE_COUNT>& dispatchers)
{
    std::array<DecodeTable<Routine>, TABLE_COUNT> tree{};
    for (int t = 0; t < TABLE_COUNT; t++) {
        for (int f = 0; f < 16; f++) {
            const DecodeEntry entry = decode_layout[t][f];
            switch (entry.kind) {
            case DecodeEntry::Kind::illegal: tree[t][f] = illegal; break;
            case DecodeEntry::Kind::leaf: tree[t][f] = leaves[entry.index]; break;
            case DecodeEntry::Kind::table: tree[t][f] = dispatchers[entry.index]; break;
            }
        }
    }
    return tree;
}

// Walks an opcode down the layout to its instruction index, or -1 when it is illegal.
constexpr int decode_instruction_index(uint16_t opcode)
{
    int table = ROOT_TABLE;
    for (;;) {
        const DecodeEntry entry = decode_layout[table][(opcode >> table_shapes[table].shift) & 0xF];
        if (entry.kind == DecodeEntry::Kind::table) {
            table = entry.index;
            continue;
        }
        return entry.kind == DecodeEntry::Kind::leaf ? entry.index : -1;
    }
}

// Builds the 30 dispatcher routines of a tree from a routine template on the table index.
template <typename Routine, template <int> class Dispatcher, std::size_t... I>
constexpr std::array<Routine, TABLE_COUNT> make_dispatchers(std::index_sequence<I...>)
{
    return {&Dispatcher<static_cast<int>(I)>::run...};
}

}  // namespace talvo
