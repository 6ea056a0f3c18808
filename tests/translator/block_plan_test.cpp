// The block plan: every row of the instruction list, with its fields filled at random, planned
// as a block and checked against the row's own bit pattern (read here from the list's text, not
// through the decoder's fields): the operands by role, the displacement and the immediate, the
// effects, the slot paired with its branch and the terminal the branch columns give. Then the
// ways a block ends that the rows alone do not decide.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cpu/cpu_context.h"
#include "translator/block_plan.h"
#include "translator/breakpoints.h"
#include "translator/translation.h"
#include "translator_machine.h"

namespace talvo {

namespace {

struct ListRow {
    const char* bits;
    const char* syntax;
};

constexpr ListRow list_rows[] = {
#define INSTRUCTION(pattern, syntax, handler, effects, x64_emitter) {pattern, syntax},
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
};

// The value of the bits a letter marks in the row's pattern.
uint32_t letter_field(const char* bits, char letter, uint16_t opcode)
{
    uint32_t value = 0;
    for (int i = 0; i < 16; i++) {
        if (bits[i] == letter) {
            value = value << 1 | ((opcode >> (15 - i)) & 1);
        }
    }
    return value;
}

// An opcode of the row: its fixed bits, every other bit random.
uint16_t opcode_of(const char* bits, std::mt19937& random)
{
    uint16_t opcode = 0;
    for (int i = 0; i < 16; i++) {
        const uint16_t bit = bits[i] == '0' ? 0 : bits[i] == '1' ? 1 : static_cast<uint16_t>(random() & 1);
        opcode = static_cast<uint16_t>(opcode << 1 | bit);
    }
    return opcode;
}

int32_t sign_extended(uint32_t value, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

class BlockPlanTest : public TranslatorMachine {
protected:
    static constexpr uint32_t AT = 0x8C010000;
};

TEST_F(BlockPlanTest, EveryRowIsPlannedWithTheOperandsAndEffectsOfItsPattern)
{
    static_assert(std::size(list_rows) == INSTRUCTION_COUNT);
    std::mt19937 random(26);
    BlockPlan plan;
    for (int row = 0; row < INSTRUCTION_COUNT; row++) {
        const char* bits = list_rows[row].bits;
        const InstructionPattern& pattern = instruction_patterns[row];
        for (int sample = 0; sample < 24; sample++) {
            const uint16_t opcode = opcode_of(bits, random);
            SCOPED_TRACE(std::string(list_rows[row].syntax) + " as " + std::to_string(opcode));
            put_code(AT, {opcode, NOP, NOP});
            plan.start(AT, BlockKind::run);
            const PlannedInstruction* in = plan.at(0);
            ASSERT_NE(nullptr, in);
            EXPECT_EQ(AT, in->address);
            EXPECT_EQ(opcode, in->opcode);
            ASSERT_EQ(row, in->row);
            EXPECT_EQ(pattern.effects, in->effects);
            EXPECT_FALSE(in->slot);
            EXPECT_EQ(letter_field(bits, 'n', opcode), in->n);
            EXPECT_EQ(letter_field(bits, 'm', opcode), in->m);
            EXPECT_EQ(letter_field(bits, 'd', opcode), in->displacement);
            EXPECT_EQ(letter_field(bits, 'i', opcode), in->immediate);
            for (Role role : {Role::n, Role::m}) {
                if (pattern.names(role)) {
                    EXPECT_EQ(letter_field(bits, role == Role::n ? 'n' : 'm', opcode), in->reg(role));
                }
            }
            EXPECT_EQ(0u, in->reg(Role::r0));
            if (std::string(bits).find('i') != std::string::npos) {
                EXPECT_EQ(sign_extended(letter_field(bits, 'i', opcode), 8), in->signed_immediate());
            }
            if (pattern.address_form() == AddressForm::displacement) {
                EXPECT_EQ(letter_field(bits, 'd', opcode) * pattern.access_bytes(), in->scaled_displacement());
            }
            if (pattern.has(PC_LITERAL)) {
                const uint32_t d = letter_field(bits, 'd', opcode);
                const uint32_t expected = pattern.access_bytes() == 2 ? AT + 4 + 2 * d : (AT & ~3u) + 4 + 4 * d;
                EXPECT_EQ(expected, in->literal_address());
            }

            const Terminal& end = plan.terminal();
            if (!pattern.has(ENDS_BLOCK)) {
                ASSERT_NE(nullptr, plan.at(1));
                EXPECT_EQ(AT + 2, plan.at(1)->address);
                EXPECT_FALSE(plan.at(1)->slot);
                continue;
            }
            // A delayed branch takes the NOP after it as its slot; the block ends there.
            const bool delayed = pattern.has(DELAY_SLOT);
            EXPECT_EQ(delayed ? 2u : 1u, plan.length());
            if (delayed) {
                EXPECT_TRUE(plan.at(1)->slot);
                EXPECT_EQ(NOP, plan.at(1)->opcode);
            }
            EXPECT_EQ(nullptr, plan.at(plan.length()));
            const uint32_t d = letter_field(bits, 'd', opcode);
            if (pattern.has(TARGET_DISP8) || pattern.has(TARGET_DISP12)) {
                const uint32_t target = AT + 4 + 2 * static_cast<uint32_t>(sign_extended(d, pattern.has(TARGET_DISP8) ? 8 : 12));
                EXPECT_EQ(target, in->branch_target());
                EXPECT_EQ(target == AT ? TerminalKind::loop_to_start : TerminalKind::linkable, end.kind);
                EXPECT_EQ(target, end.next);
                const bool conditional = pattern.has(READS_T);
                EXPECT_EQ(conditional, end.conditional);
                if (conditional) {
                    EXPECT_EQ(AT + 2, end.other);
                }
            } else if (delayed) {
                EXPECT_EQ(TerminalKind::indirect, end.kind);
            } else {
                EXPECT_EQ(TerminalKind::ending_routine, end.kind);
            }
        }
    }
}

TEST_F(BlockPlanTest, IllegalOpcodesEndTheBlockOnTheirRoutine)
{
    BlockPlan plan;
    for (uint16_t opcode : {uint16_t{0x0000}, uint16_t{0xFFFF}, uint16_t{0x3001}}) {
        ASSERT_LT(instruction_row(opcode), 0);
        put_code(AT, {NOP, opcode, NOP});
        plan.start(AT, BlockKind::run);
        ASSERT_NE(nullptr, plan.at(1));
        EXPECT_FALSE(plan.at(1)->legal());
        EXPECT_TRUE(plan.at(1)->has(ENDS_BLOCK));
        EXPECT_EQ(nullptr, plan.at(2));
        EXPECT_EQ(TerminalKind::ending_routine, plan.terminal().kind);
        EXPECT_TRUE(plan.whole_block_seen());
    }
}

// The ways a block is cut or loses its slot, each with where the next block starts.
TEST_F(BlockPlanTest, BlocksEndWhereTheRunLoopNeedsThem)
{
    constexpr uint16_t ADD = 0x7101;      // ADD #1,R1
    constexpr uint16_t BRA_BACK = 0xAFFC; // BRA to AT when at AT + 4
    constexpr uint16_t JMP = 0x402B;      // JMP @R0
    constexpr uint16_t RTS = 0x000B;
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        BlockKind kind;
        uint32_t cap;
        uint32_t breakpoint;  // 0: none
        size_t length;
        TerminalKind terminal;
        uint32_t next;
        bool whole_seen;
    };
    const Case cases[] = {
        {"a loop back to its start", {ADD, ADD, BRA_BACK, NOP}, BlockKind::run, 0, 0, 4, TerminalKind::loop_to_start, AT, true},
        {"a step block", {ADD, ADD, RTS, NOP}, BlockKind::step, 0, 0, 1, TerminalKind::cut, AT + 2, false},
        {"the test cap", {ADD, ADD, ADD, RTS, NOP}, BlockKind::run, 2, 0, 2, TerminalKind::cut, AT + 4, true},
        {"a breakpoint", {ADD, ADD, ADD, RTS, NOP}, BlockKind::run, 0, AT + 4, 2, TerminalKind::cut, AT + 4, true},
        {"a branch in a slot", {ADD, JMP, RTS, NOP}, BlockKind::run, 0, 0, 2, TerminalKind::ending_routine, 0, true},
        {"an illegal slot", {JMP, 0xFFFF}, BlockKind::run, 0, 0, 1, TerminalKind::ending_routine, 0, true},
        {"a delayed branch in a step block keeps its slot", {JMP, ADD}, BlockKind::step, 0, 0, 2, TerminalKind::indirect, 0, false},
    };
    BlockPlan plan;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> code = c.code;
        put_code(AT, code);
        set_block_instruction_limit(c.cap);
        if (c.breakpoint != 0) {
            add_breakpoint(c.breakpoint);
        }
        plan.start(AT, c.kind);
        EXPECT_EQ(nullptr, plan.at(c.length));
        EXPECT_EQ(c.length, plan.length());
        EXPECT_EQ(c.terminal, plan.terminal().kind);
        if (c.terminal == TerminalKind::cut || c.terminal == TerminalKind::loop_to_start) {
            EXPECT_EQ(c.next, plan.terminal().next);
            EXPECT_TRUE(plan.cut_before(c.length) == (c.terminal == TerminalKind::cut));
        }
        if (c.kind == BlockKind::run) {
            EXPECT_EQ(c.whole_seen, plan.whole_block_seen());
        }
        clear_breakpoints();
        set_block_instruction_limit(0);
    }
}

// A block cut by the test cap is looked at on to its end, as the register cache assumes what the
// code after the cut does; the block itself still ends at the cut.
TEST_F(BlockPlanTest, TheCapsCutIsLookedPast)
{
    put_code(AT, {0x7101, 0x7201, 0x7301, 0x000B, 0x7401, 0x0000});
    set_block_instruction_limit(1);
    BlockPlan plan;
    plan.start(AT, BlockKind::run);
    EXPECT_EQ(1u, plan.length());
    ASSERT_EQ(5u, plan.looked_at().size());
    EXPECT_TRUE(plan.looked_at()[4].slot);
    EXPECT_TRUE(plan.whole_block_seen());
    EXPECT_EQ(nullptr, plan.peek(1));
    set_block_instruction_limit(0);
}

// A block longer than the look-ahead is read on as it is emitted, and the frame loads and LEAs it
// is made of are fused there as before it: every engine leaves the same machine.
TEST_F(BlockPlanTest, BlocksLongerThanTheLookAheadAgree)
{
    GuestProgram program;
    for (int k = 0; k < 300; k++) {
        // MOV R14,R1; ADD #4,R1; MOV.L @(1,R1),R1; MOV R14,R3; ADD #8,R3; ADD R1,R3
        program.code.insert(program.code.end(), {0x61E3, 0x7104, 0x5111, 0x63E3, 0x7308, 0x331C});
    }
    program.end_pc = program.code_address + 2 * static_cast<uint32_t>(program.code.size());
    program.code.insert(program.code.end(), {BRA_SELF, NOP});
    program.data = {{0x8C100000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}};
    program.initial.r[14] = 0x8C100000;
    program.initial.pc = program.code_address;
    const MachineState reference = run_program(program, Engine::interpreter);
    for (Engine engine : available_engines()) {
        if (engine != Engine::interpreter) {
            expect_same_state(reference, run_program(program, engine), engine_name(engine));
        }
        if (engine == Engine::x86_64) {
            // One block, every group fused, those past the look-ahead too.
            EXPECT_EQ(300u, translator_counts().shortcuts[static_cast<int>(Shortcut::frame_load)]);
        }
    }
}

}  // namespace

}  // namespace talvo
