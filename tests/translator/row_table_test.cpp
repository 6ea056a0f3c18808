// The instruction list as the translator reads it: the portable backend calls, for every opcode,
// the routine the interpreter tree gives; the block-ending rows end the block; and the metadata
// columns (reads T, writes T, memory, delay slot) agree with what the routines do.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "cpu/interpreter.h"
#include "cpu/ops.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "base/run_flags.h"
#include "translator/code_buffer.h"
#include "translator/portable/portable_block.h"
#include "translator/translation.h"
#include "support/interpreter_leaf.h"
#include "translator_machine.h"

namespace talvo {

namespace {

class RowTable : public TranslatorMachine {};


// Each opcode is translated as a block of the portable backend, whose entries name the routines
// called. The next instruction is illegal, so a delayed branch cannot take its slot into the
// block and is a call of its routine too. Only the PC-relative loads, whose literal address is
// fixed at translation, have entries of their own.
TEST_F(RowTable, PortableBlocksCallTheInterpreterRoutineOfTheOpcode)
{
    set_translator_backend(TranslatorBackend::portable);
    constexpr uint32_t AT = 0x8C010000;
    put_code(AT + 2, {0x0000});
    for (uint32_t op = 0; op <= 0xFFFF; op++) {
        const int row = instruction_row(op);
        const OpHandler expected = interpreter_leaf(static_cast<uint16_t>(op));
        if (expected == &op_mov_w_load_pc || expected == &op_mov_l_load_pc) {
            continue;
        }
        put_code(AT, {static_cast<uint16_t>(op)});
        const BlockHandle block = translate_block(AT, BlockKind::run);
        const auto* entries = reinterpret_cast<const PortableEntry*>(code_buffer.base + block - 1);
        const bool ends = row < 0 || instruction_patterns[row].has(ENDS_BLOCK);
        ASSERT_EQ(expected, entries[0].handler) << std::hex << "opcode " << op;
        ASSERT_EQ(op, entries[0].argument) << std::hex << "opcode " << op;
        if (ends) {
            ASSERT_EQ(nullptr, entries[1].handler) << std::hex << "opcode " << op << " must end its block";
        } else {
            ASSERT_EQ(&illegal_opcode, entries[1].handler) << std::hex << "opcode " << op << " must not end its block";
            ASSERT_EQ(nullptr, entries[2].handler);
        }
    }
}

TEST_F(RowTable, NopsBesidesNopItselfCallTheSharedNoOp)
{
    set_translator_backend(TranslatorBackend::portable);
    for (uint16_t op : {0x001B, 0x0038, 0x0382, 0x0583, 0x4A8E}) {
        put_code(0x8C010000, {op, 0x0000});
        const BlockHandle block = translate_block(0x8C010000, BlockKind::run);
        const auto* entries = reinterpret_cast<const PortableEntry*>(code_buffer.base + block - 1);
        EXPECT_EQ(&op_noop, entries[0].handler) << std::hex << op;
    }
}

TEST_F(RowTable, EveryDelayedBranchEndsItsBlock)
{
    for (const InstructionPattern& row : instruction_patterns) {
        if (row.has(DELAY_SLOT)) {
            EXPECT_TRUE(row.has(ENDS_BLOCK)) << row.syntax;
        }
    }
}

// The RAM the test's registers point at: R0-R14 (0x8C400000 + 64 KiB), GBR + 1 KiB, and below R15.
uint64_t ram_hash()
{
    struct Window {
        uint32_t first, bytes;
    };
    uint64_t hash = 0xCBF29CE484222325;
    for (const Window window : {Window{0x400000, 0x10400}, Window{0x500000, 0x400}, Window{0x5FFC00, 0x400}}) {
        for (uint32_t i = window.first; i < window.first + window.bytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, ram_buffer + i, 8);
            hash = (hash ^ word) * 0x100000001B3;
        }
    }
    return hash;
}

// Every row's routine, run from random states with T = 0 and with T = 1: a row that does not
// read T must give the same results apart from T, a row that does not write T must leave it,
// and a row without memory must leave guest memory alone. Registers point into RAM, and the
// next instruction (a delay slot) is a NOP.
TEST_F(RowTable, MetadataAgreesWithTheRoutines)
{
    constexpr uint32_t AT = 0x8C010000;
    std::mt19937 rng(12);
    for (int row = 0; row < INSTRUCTION_COUNT; row++) {
        const InstructionPattern& pattern = instruction_patterns[row];
        bool t_mattered = false;
        for (int trial = 0; trial < 24; trial++) {
            uint16_t op;
            do {
                op = static_cast<uint16_t>(pattern.value | (rng() & ~pattern.mask & 0xFFFF));
            } while (instruction_row(op) != row);
            CpuContext start{};
            for (uint32_t& r : start.r) {
                r = (rng() & 1) ? 0x8C400000 + (rng() & 0xFFFC) : rng();
            }
            start.r[15] = 0x8C600000;
            start.sr = RESET_SR | (rng() & (SR_Q | SR_M | SR_S));
            start.gbr = 0x8C500000;
            start.fpscr = RESET_FPSCR;
            start.pc = AT;
            CpuContext results[2];
            for (uint32_t t = 0; t < 2; t++) {
                put_code(AT, {op, 0x0009});
                const uint64_t memory_before = ram_hash();
                cpu = start;
                cpu.sr |= t;
                stop_flag = 0;
                interp_execute(op);
                results[t] = cpu;
                if (!pattern.has(WRITES_T)) {
                    ASSERT_EQ(t, cpu.sr & SR_T) << pattern.syntax << std::hex << " opcode " << op << " changed T";
                }
                if (!pattern.has(MEMORY)) {
                    ASSERT_EQ(memory_before, ram_hash()) << pattern.syntax << std::hex << " opcode " << op << " wrote memory";
                }
            }
            results[0].sr &= ~SR_T;
            results[1].sr &= ~SR_T;
            t_mattered = t_mattered || std::memcmp(&results[0], &results[1], sizeof(CpuContext)) != 0;
        }
        if (!pattern.has(READS_T)) {
            EXPECT_FALSE(t_mattered) << pattern.syntax << " depends on T";
        }
    }
}

}  // namespace

}  // namespace talvo
