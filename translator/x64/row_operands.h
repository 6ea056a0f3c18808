#pragma once
// What the syntax of each row of the instruction list says of its general register operands:
// which it names and which it changes, read once for every row. The register cache and the
// accesses checked at a block's entry decide from it.
#include <cstdint>

#include "cpu/decode_tree.h"

namespace talvo {

enum Operand { N, M, R0, OPERANDS };

struct RowOperands {
    bool named[OPERANDS];
    bool written[OPERANDS];  // as a destination, a post-increment or a pre-decrement
    // The operand the row's inline code writes whole without reading it first (the destination
    // of a move, a load or an extension), or -1; every other operand the row names is read.
    int8_t pure_destination;
    uint8_t shift[OPERANDS];  // where each operand's register field lies in the opcode
};

// Every row's, built once.
const RowOperands* row_operands_table();

inline const RowOperands& row_operands(int row)
{
    static const RowOperands* const rows = row_operands_table();
    return rows[row];
}

// The guest register an operand names, from the row's fixed bits: Rn is in bits 8-11, or in bits
// 4-7 where bits 8-11 are fixed (MOV.B R0,@(disp,Rn)); Rm is in bits 4-7, or in bits 8-11 where
// bits 4-7 are fixed (LDS Rm,PR and the like); R0 is R0.
inline uint32_t operand_register(int row, uint32_t opcode, Operand operand)
{
    return operand == R0 ? 0 : (opcode >> row_operands(row).shift[operand]) & 0xF;
}

}  // namespace talvo
