/*
 * Turns an opcode into the line the code view prints, by filling in a row's template. render_text
 * writes the mnemonic, then walks the pieces in order, copying syntax characters or cutting a
 * field out of the opcode for an append helper. The helpers only add to the caller's string.
 */
#include "debugger/instruction_text.h"

#include "cpu/cpu_context.h"

namespace talvo {

namespace {

void append_decimal(std::string& out, uint32_t value) { out += std::to_string(value); }

// Digits are stored lowest first and emitted backwards: 0x1A is held as 'A', '1'. The do-while
// gives zero its one digit, "0x0".
void append_hex(std::string& out, uint32_t value)
{
    char digits[8];
    int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    out += "0x";
    while (count > 0) {
        out += digits[--count];
    }
}

void append_register(std::string& out, const char* name, uint32_t number)
{
    out += name;
    append_decimal(out, number);
}

void append_fr(std::string& out, FrRule rule, uint32_t field, uint32_t fpscr)
{
    const bool pair = (rule == FrRule::precision && (fpscr & FPSCR_PR) != 0) ||
                      (rule == FrRule::size && (fpscr & FPSCR_SZ) != 0);
    if (!pair) {
        append_register(out, "FR", field);
        return;
    }
    // An odd field names the other bank's pair only in the FMOV rows; arithmetic ignores the bit.
    const bool other_bank = rule == FrRule::size && (field & 1) != 0;
    // Field 5 becomes DR2 under the precision rule with PR set, but XD2 under the size rule with
    // SZ set.
    append_register(out, other_bank ? "XD" : "DR", field >> 1);
}

}  // namespace

std::string render_text(const InstructionText& text, uint32_t opcode, uint32_t fpscr)
{
    std::string out;
    out.reserve(32);
    if (text.fr_rule == FrRule::size && (fpscr & FPSCR_SZ) != 0 && text.mnemonic == "FMOV.S") {
        out += "FMOV";
    } else {
        out += text.mnemonic;
    }
    if (text.piece_count > 0) {
        out += ' ';
    }
    for (int i = 0; i < text.piece_count; i++) {
        const TextPiece& piece = text.pieces[i];
        const uint32_t field = (opcode >> piece.shift) & piece.mask;
        switch (piece.kind) {
        // The offset counts from the start of the whole syntax, not from its operands.
        case PieceKind::literal: out += text.syntax.substr(piece.start, piece.length); break;
        case PieceKind::gpr: append_register(out, "R", field); break;
        case PieceKind::hex: append_hex(out, field); break;
        case PieceKind::fr: append_fr(out, text.fr_rule, field, fpscr); break;
        case PieceKind::dr: append_register(out, "DR", field >> 1); break;
        case PieceKind::fv: append_register(out, "FV", field); break;
        }
    }
    return out;
}

}  // namespace talvo
