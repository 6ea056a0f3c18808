// The rows' general register operands, from their syntax.
#include "translator/x64/row_operands.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace talvo {

namespace {

constexpr const char* operand_names[OPERANDS] = {"Rn", "Rm", "R0"};

// Whether the syntax names the general register `name` ("Rn", "Rm", "R0") as an operand of its
// own, not as the tail of FRn, DRn or Rn_BANK.
bool names_register(const char* syntax, const char* name)
{
    for (const char* at = std::strstr(syntax, name); at != nullptr; at = std::strstr(at + 1, name)) {
        const bool letter_before = at != syntax && std::isalpha(static_cast<unsigned char>(at[-1]));
        const bool bank_after = at[2] == '_';
        if (!letter_before && !bank_after) {
            return true;
        }
    }
    return false;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Whether the row changes the general register `name` ("Rn", "Rm", "R0"): by a post-increment or
// a pre-decrement, or as its destination, the last operand, except in the rows whose last
// operand is only read (compares, tests, DIV0S, the multiplies, BRAF and BSRF).
bool writes_register(const char* syntax, const char* name)
{
    const std::string post_increment = std::string("@") + name + "+";
    const std::string pre_decrement = std::string("@-") + name;
    if (std::strstr(syntax, post_increment.c_str()) != nullptr ||
        std::strstr(syntax, pre_decrement.c_str()) != nullptr) {
        return true;
    }
    for (const char* reads_only : {"CMP/", "TST", "DIV0S", "MUL", "DMUL", "BRAF", "BSRF"}) {
        if (starts_with(syntax, reads_only)) {
            return false;
        }
    }
    const char* comma = std::strrchr(syntax, ',');
    const char* space = std::strchr(syntax, ' ');
    const char* last = comma != nullptr ? comma + 1 : (space != nullptr ? space + 1 : "");
    return std::strcmp(last, name) == 0;
}

// Rows whose destination, the last operand, is written without being read.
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

int8_t pure_destination(const char* syntax)
{
    for (const char* row : pure_destination_rows) {
        if (std::strcmp(syntax, row) == 0) {
            const char* last = std::strrchr(syntax, ',');
            last = last != nullptr ? last + 1 : std::strchr(syntax, ' ') + 1;
            return static_cast<int8_t>(std::strcmp(last, "R0") == 0 ? R0 : N);
        }
    }
    return -1;
}

}  // namespace

const RowOperands* row_operands_table()
{
    static const std::vector<RowOperands> rows = [] {
        std::vector<RowOperands> all(INSTRUCTION_COUNT);
        for (int r = 0; r < INSTRUCTION_COUNT; r++) {
            for (int o = 0; o < OPERANDS; o++) {
                all[r].named[o] = names_register(instruction_patterns[r].syntax, operand_names[o]);
                all[r].written[o] =
                    all[r].named[o] && writes_register(instruction_patterns[r].syntax, operand_names[o]);
            }
            all[r].pure_destination = pure_destination(instruction_patterns[r].syntax);
            const uint16_t mask = instruction_patterns[r].mask;
            all[r].shift[N] = (mask & 0x0F00) == 0x0F00 ? 4 : 8;
            all[r].shift[M] = (mask & 0x00F0) == 0x00F0 ? 8 : 4;
            all[r].shift[R0] = 0;
        }
        return all;
    }();
    return rows.data();
}

}  // namespace talvo
