// The instruction list as the translator reads it: the portable backend calls, for every opcode,
// the routine the interpreter tree gives; the block-ending rows end the block; and the effects
// columns (registers by role, T, SR, MACH/MACL, PR, GBR, the control registers, FPSCR, FPUL, the
// floating-point registers, memory) agree with what the routines do.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "cpu/interpreter.h"
#include "cpu/ops.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "base/run_flags.h"
#include "translator/translator_object.h"
#include "translator/portable/portable_block.h"
#include "translator/translation.h"
#include "translator/translator_object.h"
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
        const BlockHandle block = translator.translate(AT, BlockKind::run);
        const auto* entries = reinterpret_cast<const PortableEntry*>(translator.code.base + block - 1);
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
        const BlockHandle block = translator.translate(0x8C010000, BlockKind::run);
        const auto* entries = reinterpret_cast<const PortableEntry*>(translator.code.base + block - 1);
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

// The RAM the test's registers point at: the first window, GBR's (two places 1 KiB apart) and below
// R15. Every address a row can make from the values below lies in one of them or where nothing
// keeps what is written (ROM, unmapped space, the zero-reading areas), so runs cannot leave traces
// for each other outside the windows, which every run starts from afresh.
struct Window {
    uint32_t first, bytes;
};
constexpr Window windows[] = {{0x400000, 0x10800}, {0x500000, 0x800}, {0x5FFC00, 0x400}};

uint64_t ram_hash()
{
    uint64_t hash = 0xCBF29CE484222325;
    for (const Window window : windows) {
        for (uint32_t i = window.first; i < window.first + window.bytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, ram_buffer + i, 8);
            hash = (hash ^ word) * 0x100000001B3;
        }
    }
    return hash;
}

// The pieces of state the effects columns speak of: R0-R15, then these. PC and memory are only
// looked at, never varied.
enum Unit { T = 16, SR_REST, MAC, PR, GBR, CONTROL, FPSCR, FPUL, FR, PC, RAM, UNITS };
constexpr int VARIED_UNITS = PC;

// Units an instruction writes only in part (a bit of SR, MACL alone, one floating-point slot):
// varying one of them shows in its own result even where the row does not read it.
bool written_in_part(int unit)
{
    return unit == SR_REST || unit == MAC || unit == CONTROL || unit == FPSCR || unit == FR;
}

// Whether the row, for this opcode, reads or writes the unit (`reading` picks which).
bool touches(const InstructionPattern& p, uint32_t op, int unit, bool reading)
{
    if (unit < 16) {
        for (Role role : {Role::n, Role::m, Role::r0}) {
            if ((reading ? p.reads(role) : p.writes(role)) && p.register_of(op, role) == static_cast<uint32_t>(unit)) {
                return true;
            }
        }
        return false;
    }
    constexpr RowEffects reads[] = {READS_T,       READS_SR,    READS_MAC,  READS_PR, READS_GBR,
                                    READS_CONTROL, READS_FPSCR, READS_FPUL, READS_FR};
    constexpr RowEffects writes[] = {WRITES_T,       WRITES_SR,    WRITES_MAC,  WRITES_PR, WRITES_GBR,
                                     WRITES_CONTROL, WRITES_FPSCR, WRITES_FPUL, WRITES_FR};
    if (unit == RAM) {
        return p.has(MEMORY);
    }
    return unit < PC && p.has((reading ? reads : writes)[unit - T]);
}

struct Outcome {
    CpuContext cpu;
    uint64_t memory;
};

bool same_unit(const Outcome& a, const Outcome& b, int unit)
{
    const CpuContext& x = a.cpu;
    const CpuContext& y = b.cpu;
    switch (unit) {
    case T: return (x.sr & SR_T) == (y.sr & SR_T);
    case SR_REST: return (x.sr & ~SR_T) == (y.sr & ~SR_T);
    case MAC: return x.mach == y.mach && x.macl == y.macl;
    case PR: return x.pr == y.pr;
    case GBR: return x.gbr == y.gbr;
    case CONTROL: return x.vbr == y.vbr && x.ssr == y.ssr && x.spc == y.spc && x.sgr == y.sgr && x.dbr == y.dbr;
    case FPSCR: return x.fpscr == y.fpscr;
    case FPUL: return x.fpul == y.fpul;
    case FR: return std::memcmp(x.fp, y.fp, sizeof x.fp) == 0;
    case PC: return x.pc == y.pc;
    case RAM: return a.memory == b.memory;
    default: return x.r[unit] == y.r[unit];
    }
}

// A register's value: an address in the first window, a small index (R0 in @(R0,Rn) and
// @(R0,GBR)), the opcode's immediate, or anything else that is unmapped as an address, alone or
// added to any of these.
uint32_t register_value(std::mt19937& rng, uint32_t op)
{
    switch (rng() % 4) {
    case 0: return 0x8C400100 + (rng() & 0xFFFC);
    case 1: return rng() & 0x3FC;
    case 2: return sext8(op);
    default: return (static_cast<uint32_t>(rng()) & 0xE1FFFFFF) | 0x08000000;
    }
}

// A floating-point slot or FPUL: now and then a value of a class of its own (zeros, infinities,
// NaNs, a denormal, one), else anything.
uint32_t float_value(std::mt19937& rng)
{
    constexpr uint32_t edges[] = {0,          0x80000000, 0x7F800000, 0xFF800000,
                                  0x7FC00000, 0x7F800001, 0x00000001, 0x3F800000};
    return rng() % 3 == 0 ? edges[rng() % std::size(edges)] : static_cast<uint32_t>(rng());
}

// FPSCR: one of the modes below, with the status flags and cause bits at random (no exception
// enabled).
uint32_t fpscr_value(std::mt19937& rng)
{
    constexpr uint32_t modes[] = {RESET_FPSCR, RESET_FPSCR | FPSCR_SZ, RESET_FPSCR | FPSCR_PR, RESET_FPSCR | FPSCR_FR,
                                  RESET_FPSCR & ~FPSCR_RM};
    return modes[rng() % std::size(modes)] | (rng() & 0x3F07C);
}

// Gives the unit another value of the kind the start state holds.
void vary(CpuContext& c, int unit, uint32_t op, std::mt19937& rng)
{
    switch (unit) {
    case T: c.sr ^= SR_T; break;
    case SR_REST: c.sr ^= (rng() & 1) ? SR_Q | SR_M : SR_S | SR_M; break;
    case MAC: c.mach = ~c.mach; c.macl = ~c.macl; break;
    case PR: c.pr = ~c.pr; break;
    case GBR: c.gbr ^= 0x400; break;
    case CONTROL: c.vbr = ~c.vbr; c.ssr = ~c.ssr; c.spc = ~c.spc; c.sgr = ~c.sgr; c.dbr = ~c.dbr; break;
    case FPSCR: {
        const uint32_t old = c.fpscr;
        while (c.fpscr == old) {
            c.fpscr = fpscr_value(rng);
        }
        break;
    }
    case FPUL: c.fpul = ~c.fpul; break;
    case FR:
        for (uint32_t& slot : c.fp) {
            slot = float_value(rng);
        }
        break;
    default: {
        const uint32_t old = c.r[unit];
        while (c.r[unit] == old) {
            // Now and then another register's value, so that compares find them equal.
            c.r[unit] = (rng() % 4 == 0) ? c.r[rng() % 16] : register_value(rng, op);
        }
    }
    }
}

// Every row's routine, run from random states with guest memory filled at random: a unit the row
// does not write must keep its value, and varying a unit the row does not read must leave every
// other result as it was (and, where the row writes that unit whole, its own). A register, T, PR,
// GBR or FPUL the row writes whole does not depend on its value before, so "writes Rn whole" is
// checked by the same runs. The other way round, over all the trials, a register, T, PR, GBR or
// FPUL the row reads must change some result, and every unit it writes must change at least
// once, except in the rows whose routine does nothing (the prefetches, cache and banked-register
// forms). The next instruction (a delay slot) is a NOP.
TEST_F(RowTable, EffectsAgreeWithTheRoutines)
{
    constexpr uint32_t AT = 0x8C010000;
    constexpr int TRIALS = 24;
    std::mt19937 rng(12);
    std::vector<uint8_t> memory;
    for (int row = 0; row < INSTRUCTION_COUNT; row++) {
        const InstructionPattern& pattern = instruction_patterns[row];
        // Over all trials: which roles and units did matter or change.
        std::array<bool, UNITS> read_seen{};
        std::array<bool, UNITS> write_seen{};
        std::array<bool, ROLE_COUNT> role_read_seen{};
        std::array<bool, ROLE_COUNT> role_write_seen{};
        bool routine_does_something = true;
        for (int trial = 0; trial < TRIALS; trial++) {
            uint16_t op;
            do {
                op = static_cast<uint16_t>(pattern.value | (rng() & ~pattern.mask & 0xFFFF));
            } while (instruction_row(op) != row);
            routine_does_something = interpreter_leaf(op) != &op_noop;
            CpuContext start{};
            for (uint32_t& r : start.r) {
                r = register_value(rng, op);
            }
            start.r[15] = 0x8C600000;
            start.sr = rng() & SR_VALID_MASK;
            start.gbr = 0x8C500000 + (rng() & 0x400);
            start.fpscr = fpscr_value(rng);
            for (uint32_t& slot : start.fp) {
                slot = float_value(rng);
            }
            start.mach = rng();
            start.macl = rng();
            start.pr = rng();
            start.vbr = rng();
            start.ssr = rng();
            start.spc = rng();
            start.sgr = rng();
            start.dbr = rng();
            start.fpul = float_value(rng);
            start.pc = AT;
            memory.clear();
            for (const Window window : windows) {
                for (uint32_t i = 0; i < window.bytes; i++) {
                    ram_buffer[window.first + i] = static_cast<uint8_t>(rng());
                }
                memory.insert(memory.end(), ram_buffer + window.first, ram_buffer + window.first + window.bytes);
            }
            const uint64_t memory_before = ram_hash();
            const auto run = [&](const CpuContext& from) {
                size_t at = 0;
                for (const Window window : windows) {
                    std::memcpy(ram_buffer + window.first, memory.data() + at, window.bytes);
                    at += window.bytes;
                }
                put_code(AT, {op, 0x0009});
                cpu = from;
                stop_flag = 0;
                interp_execute(op);
                return Outcome{cpu, ram_hash()};
            };
            const Outcome before{start, memory_before};
            const Outcome result = run(start);
            std::array<bool, UNITS> mattered{};
            for (int unit = 0; unit < UNITS; unit++) {
                if (unit != PC && !touches(pattern, op, unit, false)) {
                    ASSERT_TRUE(same_unit(before, result, unit))
                        << pattern.syntax << std::hex << " opcode " << op << " changed unit " << std::dec << unit;
                }
                write_seen[unit] = write_seen[unit] || !same_unit(before, result, unit);
            }
            for (int varied = 0; varied < VARIED_UNITS; varied++) {
                CpuContext other = start;
                vary(other, varied, op, rng);
                const Outcome changed = run(other);
                const bool read = touches(pattern, op, varied, true);
                for (int unit = 0; unit < UNITS; unit++) {
                    // The shared no-op keeps nothing of what its rows do on an SH-4 (STC Rm_BANK,Rn
                    // writes Rn there), so a register they write keeps its value here.
                    const bool own_unchanged = unit == varied && (written_in_part(unit) || !routine_does_something ||
                                                                  !touches(pattern, op, unit, false));
                    if (own_unchanged) {
                        continue;
                    }
                    const bool same = same_unit(result, changed, unit);
                    if (!read) {
                        ASSERT_TRUE(same) << pattern.syntax << std::hex << " opcode " << op << ": unit " << std::dec
                                          << varied << ", not read, changed unit " << unit;
                    }
                    mattered[varied] = mattered[varied] || !same;
                }
                read_seen[varied] = read_seen[varied] || mattered[varied];
            }
            for (Role role : {Role::n, Role::m, Role::r0}) {
                const uint32_t k = pattern.register_of(op, role);
                const auto r = static_cast<size_t>(role);
                role_read_seen[r] = role_read_seen[r] || (pattern.reads(role) && mattered[k]);
                role_write_seen[r] = role_write_seen[r] || (pattern.writes(role) && result.cpu.r[k] != start.r[k]);
            }
        }
        if (!routine_does_something) {
            continue;
        }
        for (Role role : {Role::n, Role::m, Role::r0}) {
            const auto r = static_cast<size_t>(role);
            EXPECT_EQ(pattern.reads(role), role_read_seen[r]) << pattern.syntax << " reads role " << r;
            EXPECT_EQ(pattern.writes(role), role_write_seen[r]) << pattern.syntax << " writes role " << r;
        }
        for (int unit = T; unit < PC; unit++) {
            const bool whole = unit == T || unit == PR || unit == GBR || unit == FPUL;
            if (whole) {
                EXPECT_EQ(touches(pattern, 0, unit, true), read_seen[unit]) << pattern.syntax << " reads unit " << unit;
            }
            if (touches(pattern, 0, unit, false)) {
                EXPECT_TRUE(write_seen[unit]) << pattern.syntax << " never changed unit " << unit;
            }
        }
    }
}

}  // namespace

}  // namespace talvo
