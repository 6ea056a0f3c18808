#pragma once
// The shape of the three decoding trees (interpreter, emitter, disassembler) and the compile-time
// builder that fills a tree of any leaf type from instruction_set.inc. All three trees have the
// same 30 tables of 16 entries, so they cannot disagree on which opcodes are legal.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talvo {

// The effects column of the instruction list: what a row does beyond its routine's name, so that
// the translator and the tests never read a row's syntax text or its opcode bits to learn it.
// Each row states every piece of state its instruction reads and writes; make_pattern checks the
// general register columns against the pattern's fields when the list is compiled.
using RowEffects = uint64_t;
constexpr RowEffects PLAIN = 0;
constexpr RowEffects ENDS_BLOCK = 1ull << 0;  // the last instruction of a translated block
constexpr RowEffects DELAY_SLOT = 1ull << 1;  // runs the next instruction as its delay slot
constexpr RowEffects MEMORY = 1ull << 2;      // reads or writes guest memory
constexpr RowEffects READS_T = 1ull << 3;
constexpr RowEffects WRITES_T = 1ull << 4;
constexpr RowEffects READS_SR = 1ull << 5;  // SR's bits besides T: S, Q, M and the privileged ones
constexpr RowEffects WRITES_SR = 1ull << 6;
constexpr RowEffects READS_MAC = 1ull << 7;  // MACH and MACL
constexpr RowEffects WRITES_MAC = 1ull << 8;
constexpr RowEffects READS_PR = 1ull << 9;
constexpr RowEffects WRITES_PR = 1ull << 10;
constexpr RowEffects READS_GBR = 1ull << 11;
constexpr RowEffects WRITES_GBR = 1ull << 12;
constexpr RowEffects READS_CONTROL = 1ull << 13;  // VBR, SSR, SPC, SGR and DBR
constexpr RowEffects WRITES_CONTROL = 1ull << 14;
constexpr RowEffects READS_FPSCR = 1ull << 15;
constexpr RowEffects WRITES_FPSCR = 1ull << 16;
constexpr RowEffects READS_FPUL = 1ull << 17;
constexpr RowEffects WRITES_FPUL = 1ull << 18;
constexpr RowEffects READS_FR = 1ull << 19;  // the 32 floating-point slots, both banks
constexpr RowEffects WRITES_FR = 1ull << 20;

// The general registers, by the role the row gives them: Rn and Rm are named by the pattern's n
// and m fields, R0 is implied. A register the row writes whole without reading it first is also
// WHOLE_ (SETS_ says both); where that is not stated, the translator assumes it may be read.
constexpr RowEffects READS_N = 1ull << 21;
constexpr RowEffects WRITES_N = 1ull << 22;
constexpr RowEffects WHOLE_N = 1ull << 23;
constexpr RowEffects READS_M = 1ull << 24;
constexpr RowEffects WRITES_M = 1ull << 25;
constexpr RowEffects WHOLE_M = 1ull << 26;
constexpr RowEffects READS_R0 = 1ull << 27;
constexpr RowEffects WRITES_R0 = 1ull << 28;
constexpr RowEffects WHOLE_R0 = 1ull << 29;
constexpr RowEffects SETS_N = WRITES_N | WHOLE_N;
constexpr RowEffects SETS_R0 = WRITES_R0 | WHOLE_R0;
// The n or m field names a floating-point register (FRn, DRn, FVn), not a general one.
constexpr RowEffects FR_N = 1ull << 30;
constexpr RowEffects FR_M = 1ull << 31;

// A branch to pc + 4 + 2 * its sign-extended 8-bit or 12-bit displacement field.
constexpr RowEffects TARGET_DISP8 = 1ull << 32;
constexpr RowEffects TARGET_DISP12 = 1ull << 33;
// A conditional branch: taken when T is 1, or when T is 0.
constexpr RowEffects TAKEN_ON_T = 1ull << 34;
constexpr RowEffects TAKEN_ON_NOT_T = 1ull << 35;
// A branch whose target is known only at run time: Rn (read before the slot runs), pc + 4 + Rn,
// PR or SPC (both read after the slot runs, so the slot may change them).
constexpr RowEffects TARGET_RN = 1ull << 36;
constexpr RowEffects TARGET_FAR = 1ull << 37;
constexpr RowEffects TARGET_PR = 1ull << 38;
constexpr RowEffects TARGET_SPC = 1ull << 39;
constexpr RowEffects TARGET_AT_RUN_TIME = TARGET_RN | TARGET_FAR | TARGET_PR | TARGET_SPC;

// The address a row makes from one general register and a constant, with the access's size.
// Addresses made of R0 and a register, of GBR or of the PC, and MAC's two, are not described;
// the floating-point moves state their address with no size, which FPSCR.SZ chooses.
enum class Role : uint8_t { n, m, r0 };
constexpr int ROLE_COUNT = 3;
enum class AddressForm : uint8_t { none, at, post_increment, pre_decrement, displacement };
constexpr int ADDRESS_SHIFT = 40;
constexpr RowEffects address_column(AddressForm form, Role base)
{
    return (static_cast<RowEffects>(form) | (base == Role::m ? 8u : 0u)) << ADDRESS_SHIFT;
}
constexpr RowEffects AT_N = address_column(AddressForm::at, Role::n);
constexpr RowEffects AT_M = address_column(AddressForm::at, Role::m);
constexpr RowEffects POST_INCREMENT_M = address_column(AddressForm::post_increment, Role::m);
constexpr RowEffects PRE_DECREMENT_N = address_column(AddressForm::pre_decrement, Role::n);
constexpr RowEffects DISPLACEMENT_N = address_column(AddressForm::displacement, Role::n);
constexpr RowEffects DISPLACEMENT_M = address_column(AddressForm::displacement, Role::m);
constexpr RowEffects BYTE = 1ull << (ADDRESS_SHIFT + 4);
constexpr RowEffects WORD = 2ull << (ADDRESS_SHIFT + 4);
constexpr RowEffects LONG = 3ull << (ADDRESS_SHIFT + 4);
// A load of a literal at pc + 4 + its displacement scaled by the access size (of a long word, from
// pc rounded down to 4): an address fixed when the instruction's own address is.
constexpr RowEffects PC_LITERAL = 1ull << 47;

constexpr RowEffects role_bit(RowEffects n_bit, Role role) { return n_bit << (3 * static_cast<int>(role)); }

struct InstructionPattern {
    uint16_t mask;   // the fixed bits
    uint16_t value;  // their values
    const char* syntax;
    RowEffects effects;
    // Where the n and m fields lie (lowest bit) and how wide they are, 0 wide when absent.
    uint8_t n_shift, n_bits, m_shift, m_bits;
    uint8_t d_bits;  // the width of the displacement field (its lowest bit is bit 0)
    uint8_t i_bits;  // the width of the immediate field (its lowest bit is bit 0)

    // Whether the row has all of these effects.
    constexpr bool has(RowEffects all) const { return (effects & all) == all; }
    constexpr bool reads(Role role) const { return has(role_bit(READS_N, role)); }
    constexpr bool writes(Role role) const { return has(role_bit(WRITES_N, role)); }
    constexpr bool writes_whole(Role role) const { return has(role_bit(WHOLE_N, role)); }
    // Reads or writes the register of that role.
    constexpr bool names(Role role) const { return reads(role) || writes(role); }
    // The guest register that a role names in an opcode of this row.
    constexpr uint32_t register_of(uint32_t opcode, Role role) const
    {
        switch (role) {
        case Role::n: return (opcode >> n_shift) & 0xF;
        case Role::m: return (opcode >> m_shift) & 0xF;
        case Role::r0: return 0;
        }
        return 0;
    }
    constexpr AddressForm address_form() const { return static_cast<AddressForm>((effects >> ADDRESS_SHIFT) & 7); }
    constexpr Role address_base() const { return ((effects >> ADDRESS_SHIFT) & 8) != 0 ? Role::m : Role::n; }
    // The size of the described access in bytes, 0 when FPSCR.SZ chooses it.
    constexpr int access_bytes() const
    {
        constexpr int bytes[] = {0, 1, 2, 4};
        return bytes[(effects >> (ADDRESS_SHIFT + 4)) & 3];
    }
};

// The field a letter of the pattern marks: its lowest bit and its width.
struct PatternField {
    uint8_t shift = 0;
    uint8_t bits = 0;
};

constexpr PatternField find_field(const char* bits, char letter)
{
    PatternField field;
    for (int i = 0; i < 16; i++) {
        if (bits[i] == letter) {
            field.shift = static_cast<uint8_t>(15 - i);
            field.bits++;
        }
    }
    return field;
}

// The rules the effects column must keep with the pattern, checked as the list is compiled.
constexpr void check_effects(const InstructionPattern& p)
{
    for (Role role : {Role::n, Role::m}) {
        const uint8_t bits = role == Role::n ? p.n_bits : p.m_bits;
        const bool floating = p.has(role == Role::n ? FR_N : FR_M);
        if (p.names(role) && bits != 4) {
            throw "a row that reads or writes Rn or Rm must have that register's 4-bit field";
        }
        if (bits != 0 && !p.names(role) && !floating) {
            throw "a row with an n or m field must read or write that register, or say it is a floating-point one";
        }
        if (floating && (bits == 0 || p.names(role) || !(p.has(READS_FR) || p.has(WRITES_FR)))) {
            throw "a floating-point n or m field needs the field and the floating-point registers, and no general one";
        }
    }
    for (Role role : {Role::n, Role::m, Role::r0}) {
        if (p.writes_whole(role) && (!p.writes(role) || p.reads(role))) {
            throw "a register written whole is written and not read";
        }
    }
    const AddressForm form = p.address_form();
    if (form != AddressForm::none) {
        const Role base = p.address_base();
        const bool moves_base = form == AddressForm::post_increment || form == AddressForm::pre_decrement;
        if (!p.has(MEMORY) || !p.reads(base) || (moves_base && !p.writes(base))) {
            throw "an address is an access to memory through a register the row reads (and moves)";
        }
        if (form == AddressForm::displacement && p.d_bits != 4) {
            throw "an address with a displacement needs a 4-bit displacement field";
        }
    } else if (p.access_bytes() != 0 && !p.has(PC_LITERAL)) {
        throw "an access size belongs to an address";
    }
    if (p.has(PC_LITERAL) && (p.access_bytes() < 2 || !p.has(MEMORY) || p.d_bits != 8)) {
        throw "a literal is a word or a long word in memory at an 8-bit displacement";
    }
    if (p.has(TARGET_DISP8) != (p.d_bits == 8 && p.has(ENDS_BLOCK)) || p.has(TARGET_DISP12) != (p.d_bits == 12)) {
        throw "a branch with a displacement field states its target's width, and only such a branch does";
    }
    if (p.has(DELAY_SLOT) && !p.has(ENDS_BLOCK)) {
        throw "a delayed branch ends its block";
    }
    const RowEffects targets = p.effects & (TARGET_DISP8 | TARGET_DISP12 | TARGET_AT_RUN_TIME);
    if (p.has(DELAY_SLOT) && (targets == 0 || (targets & (targets - 1)) != 0)) {
        throw "a delayed branch states where it goes, in one column";
    }
    if ((p.has(TARGET_RN) || p.has(TARGET_FAR)) && !p.reads(Role::n)) {
        throw "a branch to a register reads Rn";
    }
    if ((p.has(TARGET_PR) && !p.has(READS_PR)) || (p.has(TARGET_SPC) && !p.has(READS_CONTROL))) {
        throw "a return reads the register it returns to";
    }
    const bool conditional = p.has(TAKEN_ON_T) || p.has(TAKEN_ON_NOT_T);
    if (p.has(TAKEN_ON_T | TAKEN_ON_NOT_T) || (conditional && !(p.has(TARGET_DISP8) && p.has(READS_T)))) {
        throw "a conditional branch is taken on T or on not T, to a displacement";
    }
}

constexpr InstructionPattern make_pattern(const char* bits, const char* syntax, RowEffects effects)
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
    const PatternField n = find_field(bits, 'n');
    const PatternField m = find_field(bits, 'm');
    const InstructionPattern pattern{mask,   value,  syntax,  effects, n.shift, n.bits, m.shift, m.bits,
                                     find_field(bits, 'd').bits, find_field(bits, 'i').bits};
    check_effects(pattern);
    return pattern;
}

inline constexpr InstructionPattern instruction_patterns[] = {
#define INSTRUCTION(pattern, syntax, handler, effects, x64_emitter) make_pattern(pattern, syntax, effects),
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
};
constexpr int INSTRUCTION_COUNT = static_cast<int>(std::size(instruction_patterns));

// The row with this syntax, for code that must single out one instruction (a fused sequence); it
// runs as the program is compiled, so a syntax that is not in the list does not compile.
consteval int row_with_syntax(std::string_view syntax)
{
    for (int i = 0; i < INSTRUCTION_COUNT; i++) {
        if (syntax == instruction_patterns[i].syntax) {
            return i;
        }
    }
    throw "no row has this syntax";
}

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
