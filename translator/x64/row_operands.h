#pragma once
// Each row's general register operands, as the register cache and the accesses checked at a
// block's entry read them: the instruction list's effects columns, arranged by operand.
#include <array>
#include <cstdint>

#include "cpu/decode_tree.h"
#include "translator/block_plan.h"

namespace talvo {

// In the order of the list's roles: Rn, Rm, R0.
enum Operand { N, M, R0, OPERANDS };

constexpr Role role_of(Operand operand) { return static_cast<Role>(operand); }

struct RowOperands {
    bool named[OPERANDS];    // read or written
    bool written[OPERANDS];  // as a destination, a post-increment or a pre-decrement
    // The operand the row writes whole without reading it first (the destination of a move, a
    // load or an extension), or -1; every other operand the row names is read.
    int8_t pure_destination;
};

constexpr std::array<RowOperands, INSTRUCTION_COUNT> build_row_operands()
{
    std::array<RowOperands, INSTRUCTION_COUNT> rows{};
    for (int r = 0; r < INSTRUCTION_COUNT; r++) {
        const InstructionPattern& pattern = instruction_patterns[r];
        rows[r].pure_destination = -1;
        for (int o = 0; o < OPERANDS; o++) {
            const Role role = role_of(static_cast<Operand>(o));
            rows[r].named[o] = pattern.names(role);
            rows[r].written[o] = pattern.writes(role);
            if (pattern.writes_whole(role)) {
                if (rows[r].pure_destination >= 0) {
                    throw "a row writes one register whole at most";
                }
                rows[r].pure_destination = static_cast<int8_t>(o);
            }
        }
    }
    return rows;
}

inline constexpr std::array<RowOperands, INSTRUCTION_COUNT> row_operands_by_row = build_row_operands();

constexpr const RowOperands& row_operands(int row) { return row_operands_by_row[row]; }

// Whether the instruction writes general register k (as a destination, post-increment or
// pre-decrement, R0 included).
inline bool writes_register(const PlannedInstruction& in, uint32_t k)
{
    const RowOperands& operands = row_operands(in.row);
    for (int o = 0; o < OPERANDS; o++) {
        if (operands.written[o] && in.reg(role_of(static_cast<Operand>(o))) == k) {
            return true;
        }
    }
    return false;
}

}  // namespace talvo
