#pragma once
// The text of one row of instruction_set.inc, derived at compile time from the row's bit pattern
// and syntax column: the mnemonic the code view shows, and the operands as pieces that are either
// characters of the syntax or a field of the opcode. A syntax the derivation cannot read, or a
// field the pattern lacks, stops the build.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "debugger/house_names.h"

namespace talvo {

enum class PieceKind : uint8_t {
    literal,  // characters of the syntax column
    gpr,      // "R" and the field in decimal
    hex,      // "0x" and the raw field in upper-case hexadecimal
    fr,       // "FR" and the field, or a pair as the row's FrRule says
    dr,       // "DR" and the field shifted right by one (a pair number)
    fv,       // "FV" and the field (a vector number)
};

struct TextPiece {
    PieceKind kind = PieceKind::literal;
    uint8_t start = 0;   // literal: offset into the syntax
    uint8_t length = 0;  // literal: number of characters
    uint8_t shift = 0;   // field: its lowest bit
    uint16_t mask = 0;   // field: its bits once shifted down
};

// How the FRm / FRn operands of a row are shown.
enum class FrRule : uint8_t {
    single,     // always FRn
    precision,  // DR(n / 2) when FPSCR.PR = 1
    size,       // FMOV: with FPSCR.SZ = 1 DR(n / 2) for even n, XD(n / 2) for odd n, and no ".S"
};

constexpr int MAX_PIECES = 8;

struct InstructionText {
    std::string_view syntax;
    std::string_view mnemonic;
    FrRule fr_rule = FrRule::single;
    uint8_t piece_count = 0;
    std::array<TextPiece, MAX_PIECES> pieces{};
};

namespace text_derivation {

constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_alnum(char c) { return is_letter(c) || (c >= '0' && c <= '9'); }

// The field that `letter` marks in the 16-character pattern.
constexpr TextPiece field_piece(PieceKind kind, std::string_view pattern, char letter)
{
    int high = -1;
    int low = -1;
    for (int i = 0; i < 16; i++) {
        if (pattern[i] != letter) {
            continue;
        }
        const int bit = 15 - i;
        if (low >= 0 && bit != low - 1) {
            throw "a field of an instruction pattern must be contiguous";
        }
        if (high < 0) {
            high = bit;
        }
        low = bit;
    }
    if (low < 0) {
        throw "an instruction's syntax names a field that its pattern lacks";
    }
    TextPiece piece;
    piece.kind = kind;
    piece.shift = static_cast<uint8_t>(low);
    piece.mask = static_cast<uint16_t>((1u << (high - low + 1)) - 1);
    return piece;
}

// A register placeholder: `prefix` then m or n, not glued to a word on either side.
constexpr bool register_at(std::string_view text, size_t at, std::string_view prefix)
{
    const size_t letter = at + prefix.size();
    if (text.substr(at, prefix.size()) != prefix || letter >= text.size()) {
        return false;
    }
    if (text[letter] != 'm' && text[letter] != 'n') {
        return false;
    }
    const bool glued_before = at > 0 && is_letter(text[at - 1]);
    const bool glued_after = letter + 1 < text.size() && is_alnum(text[letter + 1]);
    return !glued_before && !glued_after;
}

constexpr FrRule fr_rule_of(std::string_view mnemonic)
{
    if (mnemonic.starts_with("FMOV")) {
        return FrRule::size;
    }
    for (std::string_view row : precision_rows) {
        if (row == mnemonic) {
            return FrRule::precision;
        }
    }
    return FrRule::single;
}

}  // namespace text_derivation

constexpr InstructionText derive_text(std::string_view pattern, std::string_view syntax)
{
    using namespace text_derivation;
    InstructionText text;
    text.syntax = syntax;
    const size_t space = syntax.find(' ');
    text.mnemonic = syntax.substr(0, space);
    text.fr_rule = fr_rule_of(text.mnemonic);

    auto add = [&text](TextPiece piece) {
        if (text.piece_count == MAX_PIECES) {
            throw "an instruction's syntax has too many operand pieces";
        }
        text.pieces[text.piece_count++] = piece;
    };
    auto add_literal = [&](size_t at) {
        if (text.piece_count > 0) {
            TextPiece& last = text.pieces[text.piece_count - 1];
            if (last.kind == PieceKind::literal && last.start + last.length == at) {
                last.length++;
                return;
            }
        }
        TextPiece piece;
        piece.start = static_cast<uint8_t>(at);
        piece.length = 1;
        add(piece);
    };

    size_t at = space == std::string_view::npos ? syntax.size() : space + 1;
    while (at < syntax.size()) {
        const std::string_view rest = syntax.substr(at);
        if (rest.starts_with("#imm")) {
            add(field_piece(PieceKind::hex, pattern, 'i'));
            at += 4;
        } else if (rest.starts_with("disp")) {
            add(field_piece(PieceKind::hex, pattern, 'd'));
            at += 4;
        } else if (rest.starts_with("label")) {
            add(field_piece(PieceKind::hex, pattern, 'd'));
            at += 5;
        } else if (register_at(syntax, at, "FR")) {
            add(field_piece(PieceKind::fr, pattern, syntax[at + 2]));
            at += 3;
        } else if (register_at(syntax, at, "DR")) {
            add(field_piece(PieceKind::dr, pattern, syntax[at + 2]));
            at += 3;
        } else if (register_at(syntax, at, "FV")) {
            add(field_piece(PieceKind::fv, pattern, syntax[at + 2]));
            at += 3;
        } else if ((rest.starts_with("Rm_BANK") || rest.starts_with("Rn_BANK")) && (at == 0 || !is_letter(syntax[at - 1]))) {
            // The banked register is fixed by the pattern's b bits, whatever letter the syntax uses.
            add(field_piece(PieceKind::gpr, pattern, 'b'));
            at += 2;  // "_BANK" follows as characters
        } else if (register_at(syntax, at, "R")) {
            add(field_piece(PieceKind::gpr, pattern, syntax[at + 1]));
            at += 2;
        } else {
            add_literal(at);
            at++;
        }
    }

    for (const HouseName& name : house_names) {
        if (name.manual == text.mnemonic) {
            text.mnemonic = name.shown;
            if (!name.operands) {
                text.piece_count = 0;
            }
        }
    }
    return text;
}

// The text of an opcode of this row with FPSCR as given.
std::string render_text(const InstructionText& text, uint32_t opcode, uint32_t fpscr);

}  // namespace talvo
