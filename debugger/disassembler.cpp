// The disassembler tree: the same 30 tables as the interpreter tree, built from the same
// instruction list, with formatters as leaves. Each row's text is derived from its syntax column
// when this file is compiled.
#include "debugger/disassembler.h"

#include <utility>

#include "debugger/instruction_text.h"

namespace talvo {

namespace {

constexpr InstructionText instruction_texts[INSTRUCTION_COUNT] = {
#define INSTRUCTION(pattern, syntax, handler, flags, x64_emitter) derive_text(pattern, syntax),
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
};

// A house name that matches no row is a stale entry or a misspelling.
constexpr bool every_house_name_names_a_row()
{
    for (const HouseName& name : house_names) {
        bool found = false;
        for (const InstructionPattern& row : instruction_patterns) {
            const std::string_view syntax = row.syntax;
            found = found || syntax.substr(0, syntax.find(' ')) == name.manual;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(every_house_name_names_a_row());

constexpr bool every_precision_row_exists()
{
    for (std::string_view mnemonic : precision_rows) {
        bool found = false;
        for (const InstructionText& text : instruction_texts) {
            found = found || (text.mnemonic == mnemonic && text.fr_rule == FrRule::precision);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(every_precision_row_exists());

template <int Index>
std::string format_row(uint32_t opcode, uint32_t fpscr)
{
    return render_text(instruction_texts[Index], opcode, fpscr);
}

std::string format_illegal(uint32_t, uint32_t) { return "????"; }

template <std::size_t... I>
struct FormatterLeaves {
    static constexpr OpFormatter leaves[] = {&format_row<static_cast<int>(I)>...};
};

template <std::size_t... I>
constexpr const auto& formatter_leaves(std::index_sequence<I...>)
{
    return FormatterLeaves<I...>::leaves;
}

template <int Table>
struct FormatterDispatch {
    static std::string run(uint32_t opcode, uint32_t fpscr)
    {
        return disassembler_tree[Table][(opcode >> table_shapes[Table].shift) & 0xF](opcode, fpscr);
    }
};

}  // namespace

constinit const std::array<DecodeTable<OpFormatter>, TABLE_COUNT> disassembler_tree = build_decode_tree<OpFormatter>(
    formatter_leaves(std::make_index_sequence<INSTRUCTION_COUNT>{}), &format_illegal,
    make_dispatchers<OpFormatter, FormatterDispatch>(std::make_index_sequence<TABLE_COUNT>{}));

std::string disassemble(uint32_t opcode, uint32_t fpscr)
{
    const uint32_t op = opcode & 0xFFFF;
    return disassembler_tree[ROOT_TABLE][(op >> 12) & 0xF](op, fpscr);
}

}  // namespace talvo
