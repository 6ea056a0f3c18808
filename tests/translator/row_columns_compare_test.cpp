// The effects columns of the instruction list against the facts the translator derived before
// them: the general register operands parsed from each row's syntax, the entry check's reading of
// an address, and the opcode bits matched by hand for loops and the fused MOV/ADD/MOV.L. Every
// opcode must give the same answer both ways. The old derivations are copied here as they were.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "cpu/cpu_context.h"
#include "cpu/decode_tree.h"
#include "translator/translation.h"

namespace talvo {

namespace {

namespace old {

// The enumerators double as indices into operand_names and roles, so all three must keep the same
// order.
enum Operand { N, M, R0, OPERANDS };

constexpr const char* operand_names[OPERANDS] = {"Rn", "Rm", "R0"};

// Searches the whole syntax and goes on past a rejected match, since a later one may count. A
// letter in front makes the match part of a longer name, as Rn in FRn; an underscore behind makes
// it a banked register, so "LDC Rm,Rn_BANK" names Rm but not Rn.
bool names_register(const char* syntax, const char* name)
{
    for (const char* at = std::strstr(syntax, name); at != nullptr; at = std::strstr(at + 1, name)) {
        // The position test keeps at[-1] from reading before the string, and the cast keeps a
        // negative char out of isalpha.
        const bool letter_before = at != syntax && std::isalpha(static_cast<unsigned char>(at[-1]));
        const bool bank_after = at[2] == '_';
        if (!letter_before && !bank_after) {
            return true;
        }
    }
    return false;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A register counts as written when its address update shows it ("@Rn+" or "@-Rn"), or when it is
// the last operand of a row not listed below as only reading it.
bool writes_register(const char* syntax, const char* name)
{
    const std::string post_increment = std::string("@") + name + "+";
    const std::string pre_decrement = std::string("@-") + name;
    if (std::strstr(syntax, post_increment.c_str()) != nullptr ||
        std::strstr(syntax, pre_decrement.c_str()) != nullptr) {
        return true;
    }
    // Prefixes match from the first character, so "MUL" covers MUL.L but not DMULS.L, which needs
    // its own entry.
    for (const char* reads_only : {"CMP/", "TST", "DIV0S", "MUL", "DMUL", "BRAF", "BSRF"}) {
        if (starts_with(syntax, reads_only)) {
            return false;
        }
    }
    // The whole tail after the last comma must equal the name: "MOV.L Rm,@(R0,Rn)" leaves "Rn)",
    // so Rn is not written. A row without a comma is cut at the space, and a bare mnemonic gives
    // an empty string that equals no name.
    const char* comma = std::strrchr(syntax, ',');
    const char* space = std::strchr(syntax, ' ');
    const char* last = comma != nullptr ? comma + 1 : (space != nullptr ? space + 1 : "");
    return std::strcmp(last, name) == 0;
}

// Rows whose destination does not depend on what it held before, so ADD is absent. Strings are
// compared whole; a different spelling in the instruction list would not match.
constexpr const char* pure_destination_rows[] = {
    "MOV Rm,Rn",          "MOV #imm,Rn",         "MOVT Rn",             "MOV.B @Rm,Rn",
    "MOV.W @Rm,Rn",       "MOV.L @Rm,Rn",        "MOV.B @Rm+,Rn",       "MOV.W @Rm+,Rn",
    "MOV.L @Rm+,Rn",      "MOV.B @(R0,Rm),Rn",   "MOV.W @(R0,Rm),Rn",   "MOV.L @(R0,Rm),Rn",
    "MOV.B @(disp,Rm),R0", "MOV.W @(disp,Rm),R0", "MOV.L @(disp,Rm),Rn", "MOV.B @(disp,GBR),R0",
    "MOV.W @(disp,GBR),R0", "MOV.L @(disp,GBR),R0", "MOV.W @(disp,PC),Rn", "MOV.L @(disp,PC),Rn",
    "EXTU.B Rm,Rn",       "EXTU.W Rm,Rn",        "EXTS.B Rm,Rn",        "EXTS.W Rm,Rn",
    "NEG Rm,Rn",          "NOT Rm,Rn",           "SWAP.B Rm,Rn",        "SWAP.W Rm,Rn",
    "STS MACH,Rn",        "STS MACL,Rn",         "STS PR,Rn",           "STC GBR,Rn",
};

int pure_destination(const char* syntax)
{
    for (const char* row : pure_destination_rows) {
        if (std::strcmp(syntax, row) == 0) {
            const char* last = std::strrchr(syntax, ',');
            // "MOVT Rn" has no comma, so its operand starts after the space. Each row in the table
            // has a space, so this strchr cannot return null.
            last = last != nullptr ? last + 1 : std::strchr(syntax, ' ') + 1;
            return std::strcmp(last, "R0") == 0 ? R0 : N;
        }
    }
    // -1 equals no Operand, so the caller's comparison is false for all three.
    return -1;
}

// Rn normally sits in bits 8-11 and Rm in bits 4-7; when the mask fixes that nibble as opcode
// bits, the register is in the other one. Mask 0xF00F gives shifts 8 and 4, 0xFF00 gives 4 for Rn,
// and 0xF0FF gives 8 for Rm. R0 has no field and must not be passed.
int shift(int row, Operand operand)
{
    const uint16_t mask = instruction_patterns[row].mask;
    return operand == N ? ((mask & 0x0F00) == 0x0F00 ? 4 : 8) : ((mask & 0x00F0) == 0x00F0 ? 8 : 4);
}

enum class Effect : uint8_t { other, copy, add_immediate };
// The address test compares these with AddressForm as integers, so both enums must keep the same
// order.
enum class Form : uint8_t { none, at, post_increment, pre_decrement, displacement };

struct EntryRow {
    Effect effect = Effect::other;
    Form form = Form::none;
    Operand base = N;
    int bytes = 0;
};

// Reads the size letter just before the first space: "MOV.L @Rm,Rn" gives 4, while "MOV Rm,Rn" and
// "FMOV.S" rows give 0.
int access_size(const char* syntax)
{
    const char* space = std::strchr(syntax, ' ');
    if (space == nullptr || space - syntax < 2 || space[-2] != '.') {
        return 0;
    }
    switch (space[-1]) {
    case 'B': return 1;
    case 'W': return 2;
    case 'L': return 4;
    default: return 0;
    }
}

EntryRow entry_row(const char* syntax)
{
    EntryRow row;
    if (std::strcmp(syntax, "MOV Rm,Rn") == 0) {
        row.effect = Effect::copy;
        return row;
    }
    if (std::strcmp(syntax, "ADD #imm,Rn") == 0) {
        row.effect = Effect::add_immediate;
        return row;
    }
    const char* at = std::strchr(syntax, '@');
    row.bytes = access_size(syntax);
    // A second '@', as in "MAC.L @Rm+,@Rn+", means two addresses, which one base and form cannot
    // describe.
    if (row.bytes == 0 || syntax[0] == 'F' || at == nullptr || std::strchr(at + 1, '@') != nullptr) {
        return EntryRow{};
    }
    // Sets the base even for a letter it refuses; that does no harm because the row is then
    // dropped for a default one.
    const auto base_named = [&row](char letter) {
        row.base = letter == 'n' ? N : M;
        return letter == 'n' || letter == 'm';
    };
    bool found = false;
    // GBR and PC displacements fail this prefix and the later tests too, so they end up
    // undescribed.
    if (std::strncmp(at, "@(disp,R", 8) == 0) {
        row.form = Form::displacement;
        found = base_named(at[8]) && at[9] == ')';
    } else if (std::strncmp(at, "@-R", 3) == 0) {
        row.form = Form::pre_decrement;
        found = base_named(at[3]);
    } else if (at[1] == 'R') {
        row.form = at[3] == '+' ? Form::post_increment : Form::at;
        found = base_named(at[2]) && (at[3] == '+' || at[3] == ',' || at[3] == '\0');
    }
    return found ? row : EntryRow{};
}

// Mask 0xF900 leaves bits 9 and 10 free, taking in 0x89, 0x8B, 0x8D and 0x8F, the four conditional
// branches. Displacements count instructions from at + 4: 0x8BFD holds -3 and reaches at - 2.
// Unsigned wraparound makes the negative offsets work.
bool branches_back_to(uint32_t opcode, uint32_t at, uint32_t start)
{
    if ((opcode & 0xF900) == 0x8900) {
        return at + 4 + static_cast<uint32_t>(sext8(opcode)) * 2 == start;
    }
    if ((opcode & 0xF000) == 0xA000) {
        return at + 4 + static_cast<uint32_t>(sext12(opcode)) * 2 == start;
    }
    return false;
}

bool is_add_imm_to(int32_t opcode, uint32_t n) { return opcode >= 0 && (opcode & 0xFF00) == (0x7000 | (n << 8)); }

// Base and destination must be the same register: for n = 3 the matches are 0x5330 to 0x533F. A
// negative opcode matches nothing.
bool is_load_over_base(int32_t opcode, uint32_t n)
{
    return opcode >= 0 && (opcode & 0xFFF0) == (0x5000 | (n << 8) | (n << 4));
}

}  // namespace old

constexpr Role roles[old::OPERANDS] = {Role::n, Role::m, Role::r0};

TEST(RowColumns, GeneralRegisterColumnsMatchTheSyntaxOfEveryOpcode)
{
    // The counter is wider than 16 bits because a uint16_t could never pass 0xFFFF and end the
    // loop.
    for (uint32_t op = 0; op <= 0xFFFF; op++) {
        const int row = instruction_row(op);
        if (row < 0) {
            continue;
        }
        const InstructionPattern& p = instruction_patterns[row];
        const int pure = old::pure_destination(p.syntax);
        for (int o = 0; o < old::OPERANDS; o++) {
            const auto operand = static_cast<old::Operand>(o);
            const bool named = old::names_register(p.syntax, old::operand_names[o]);
            const bool written = named && old::writes_register(p.syntax, old::operand_names[o]);
            ASSERT_EQ(named, p.names(roles[o])) << p.syntax << " operand " << o;
            ASSERT_EQ(written, p.writes(roles[o])) << p.syntax << " operand " << o;
            ASSERT_EQ(pure == o, p.writes_whole(roles[o])) << p.syntax << " operand " << o;
            if (named) {
                const uint32_t old_register = operand == old::R0 ? 0 : (op >> old::shift(row, operand)) & 0xF;
                // The old reading took Rm from bits 4-7 in the banked-register loads, whose bits
                // 4-6 are the bank register's number; their routines use bits 8-11.
                const bool banked = row == row_with_syntax("LDC Rm,Rn_BANK") || row == row_with_syntax("LDC.L @Rm+,Rn_BANK");
                // For 0x438E the shift gives 8, while bits 8-11 give register 3.
                ASSERT_EQ(banked ? field_n(op) : old_register, p.register_of(op, roles[o])) << std::hex << op << " operand " << o;
            }
        }
    }
}

TEST(RowColumns, AddressColumnsMatchTheEntryCheckReadingOfEveryOpcode)
{
    constexpr int MOV = row_with_syntax("MOV Rm,Rn");
    constexpr int ADD_IMMEDIATE = row_with_syntax("ADD #imm,Rn");
    for (uint32_t op = 0; op <= 0xFFFF; op++) {
        const int row = instruction_row(op);
        if (row < 0) {
            continue;
        }
        const InstructionPattern& p = instruction_patterns[row];
        const old::EntryRow entry = old::entry_row(p.syntax);
        ASSERT_EQ(entry.effect == old::Effect::copy, row == MOV) << p.syntax;
        ASSERT_EQ(entry.effect == old::Effect::add_immediate, row == ADD_IMMEDIATE) << p.syntax;
        // A form without an access size counts as undescribed, just as entry_row drops rows
        // without a B, W or L suffix.
        const bool described = p.address_form() != AddressForm::none && p.access_bytes() != 0;
        ASSERT_EQ(entry.form != old::Form::none, described) << p.syntax;
        if (described) {
            ASSERT_EQ(static_cast<int>(entry.form), static_cast<int>(p.address_form())) << p.syntax;
            ASSERT_EQ(roles[entry.base], p.address_base()) << p.syntax;
            ASSERT_EQ(entry.bytes, p.access_bytes()) << p.syntax;
        }
    }
}

// The loop test and the fused sequence's tests, as the columns and the rows answer them.
bool branches_back_to(uint32_t opcode, uint32_t at, uint32_t start)
{
    // The WRITES_PR test leaves out BSR, which has a 12-bit displacement like BRA but is a call;
    // the opcode match takes only 0xA000.
    const int row = instruction_row(opcode);
    if (row < 0 || instruction_patterns[row].has(WRITES_PR)) {
        return false;
    }
    const InstructionPattern& p = instruction_patterns[row];
    if (p.has(TARGET_DISP8)) {
        return at + 4 + sext8(opcode) * 2 == start;
    }
    if (p.has(TARGET_DISP12)) {
        return at + 4 + sext12(opcode) * 2 == start;
    }
    return false;
}

TEST(RowColumns, BranchTargetsAndFusedRowsMatchTheOpcodeBitsOfEveryOpcode)
{
    constexpr int ADD_IMMEDIATE = row_with_syntax("ADD #imm,Rn");
    constexpr int LOAD_DISPLACEMENT = row_with_syntax("MOV.L @(disp,Rm),Rn");
    constexpr uint32_t AT = 0x8C010100;
    for (uint32_t op = 0; op <= 0xFFFF; op++) {
        // The starts straddle the limits of reach: an 8-bit displacement goes back to AT - 0xFC
        // and a 12-bit one to AT - 0xFFC, so AT - 0x100 needs 12 bits and AT - 0x1000 is out of
        // reach. AT + 4 is displacement zero.
        for (uint32_t start : {AT - 0x1000u, AT - 0x100u, AT - 2u, AT, AT + 2u, AT + 4u, AT + 0xFFEu}) {
            ASSERT_EQ(old::branches_back_to(op, AT, start), branches_back_to(op, AT, start)) << std::hex << op;
        }
        const int row = instruction_row(op);
        for (uint32_t n = 0; n < 16; n++) {
            // Opcodes without a row are not skipped here, so the bit matches must refuse them too.
            // Comparing the row first keeps -1 from being used as an index.
            const bool add = row == ADD_IMMEDIATE && instruction_patterns[row].register_of(op, Role::n) == n;
            const bool load = row == LOAD_DISPLACEMENT && instruction_patterns[row].register_of(op, Role::n) == n &&
                              instruction_patterns[row].register_of(op, Role::m) == n;
            ASSERT_EQ(old::is_add_imm_to(static_cast<int32_t>(op), n), add) << std::hex << op;
            ASSERT_EQ(old::is_load_over_base(static_cast<int32_t>(op), n), load) << std::hex << op;
        }
    }
}

}  // namespace

}  // namespace talvo
