// The instruction list as the translator reads it: each row's routine, the slot rule, and the
// look at code ahead of the translation.
#include <array>
#include <cstring>

#include "cpu/interpreter.h"
#include "cpu/ops.h"
#include "memory/memory_map.h"
#include "memory/watchpoints.h"
#include "translator/translation.h"

namespace talvo {

namespace {

// Rows keep the order of the instruction list, so a row number picks its routine directly; a
// negative row must be ruled out before indexing.
constexpr OpHandler routine_of_row[INSTRUCTION_COUNT] = {
#define INSTRUCTION(pattern, syntax, handler, flags, x64_emitter) &handler,
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
};

}  // namespace

OpHandler row_routine(int row) { return routine_of_row[row]; }

uint32_t instructions_run_by(uint32_t opcode) { return instruction_row(opcode) < 0 ? 0 : 1; }

// Counts ahead from cpu.pc without running anything: 0 when the opcode cannot be read or decoded,
// 2 when a delay slot will run too.
uint32_t instructions_in_next_step()
{
    const int32_t opcode = opcode_in_storage(cpu.pc);
    const int row = opcode < 0 ? -1 : instruction_row(static_cast<uint32_t>(opcode));
    if (row < 0) {
        return 0;
    }
    if (!instruction_patterns[row].has(DELAY_SLOT)) {
        return 1;
    }
    // A BT/S or BF/S not taken ends before its slot.
    const InstructionPattern& branch = instruction_patterns[row];
    // T is read as it stands now, so the answer holds only until the branch runs: with T = 1 a
    // TAKEN_ON_T branch gives 2, with T = 0 it gives 1.
    if (branch.has(TAKEN_ON_T)) {
        return t_bit() != 0 ? 2 : 1;
    }
    if (branch.has(TAKEN_ON_NOT_T)) {
        return t_bit() == 0 ? 2 : 1;
    }
    return 2;
}

namespace {

constexpr std::array<int16_t, 0x10000> rows_by_opcode()
{
    std::array<int16_t, 0x10000> rows{};
    for (uint32_t opcode = 0; opcode < rows.size(); opcode++) {
        rows[opcode] = static_cast<int16_t>(decode_instruction_index(static_cast<uint16_t>(opcode)));
    }
    return rows;
}

}  // namespace

constexpr std::array<int16_t, 0x10000> instruction_row_table = rows_by_opcode();

// The signed result leaves -1 free for failure, since opcodes span 0 to 0xFFFF.
int32_t opcode_in_storage(uint32_t address)
{
    const PageEntry page = unwatched_read_page(address);
    const uint32_t offset = address & 0xFFFF;
    // Both bytes must lie in this page; an opcode starting on its last byte is refused.
    if (page.storage == nullptr || offset > GUEST_PAGE_SIZE - 2) {
        return -1;
    }
    uint8_t bytes[2];
    std::memcpy(bytes, page.storage + offset, 2);
    // Bytes 0x2B, 0x40 give 0x402B.
    return bytes[0] | (bytes[1] << 8);  // guest memory is little-endian
}

bool slot_translatable_at(uint32_t address)
{
    const int32_t opcode = opcode_in_storage(address);
    if (opcode < 0) {
        return false;
    }
    const int row = instruction_row(static_cast<uint32_t>(opcode));
    // The row test comes first, as -1 would index before the table.
    return row >= 0 && !instruction_patterns[row].has(ENDS_BLOCK);
}

}  // namespace talvo
