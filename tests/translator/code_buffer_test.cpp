// A CodeBuffer far too small for the program: it is emptied and refilled many times between
// blocks, a block longer than the whole buffer is cut into pieces, and the answer stays right.
#include <gtest/gtest.h>

#include "translator_machine.h"

namespace talvo {

namespace {

class SmallCodeBuffer : public TranslatorMachine {
protected:
    void TearDown() override
    {
        set_code_buffer_size(CODE_BUFFER_DEFAULT_SIZE);
        TranslatorMachine::TearDown();
    }
};

constexpr int SHORT_BLOCKS = 300;
constexpr int LONG_BLOCK = 3000;
constexpr uint32_t PASSES = 3;

// SHORT_BLOCKS blocks of "ADD #k,R1; BRA next; NOP", then one straight run of LONG_BLOCK
// "ADD #1,R2" and a loop back through JMP, PASSES times over.
GuestProgram many_blocks_program(uint32_t* expected_r1)
{
    GuestProgram p;
    std::vector<uint16_t>& code = p.code;
    uint32_t sum = 0;
    for (int i = 0; i < SHORT_BLOCKS; i++) {
        const uint32_t k = 1 + i % 100;
        sum += k;
        code.push_back(static_cast<uint16_t>(0x7100 | k));  // ADD #k,R1
        code.push_back(0xA000);                              // BRA to the next block
        code.push_back(NOP);
    }
    for (int i = 0; i < LONG_BLOCK; i++) {
        code.push_back(0x7201);  // ADD #1,R2
    }
    code.push_back(0x4410);  // DT R4
    code.push_back(0x8901);  // BT +1: past the JMP
    code.push_back(0x452B);  // JMP @R5
    code.push_back(NOP);
    p.end_pc = p.code_address + 2 * static_cast<uint32_t>(code.size());
    code.push_back(BRA_SELF);
    code.push_back(NOP);
    p.initial.r[4] = PASSES;
    p.initial.r[5] = p.code_address;
    p.initial.pc = p.code_address;
    p.initial.sr = RESET_SR;
    p.initial.fpscr = RESET_FPSCR;
    p.max_blocks = 100000;
    *expected_r1 = sum * PASSES;
    return p;
}

TEST_F(SmallCodeBuffer, FilledManyTimesOverStillComputesTheRightAnswer)
{
    uint32_t expected_r1 = 0;
    const GuestProgram program = many_blocks_program(&expected_r1);
    set_code_buffer_size(CODE_BUFFER_MIN_SIZE);
    for (Engine engine : available_engines()) {
        if (engine == Engine::interpreter) {
            continue;
        }
        const MachineState state = run_program(program, engine);
        EXPECT_EQ(expected_r1, state.cpu.r[1]) << engine_name(engine);
        EXPECT_EQ(LONG_BLOCK * PASSES, state.cpu.r[2]) << engine_name(engine);
        EXPECT_EQ(0u, state.cpu.r[4]) << engine_name(engine);
        EXPECT_EQ(program.end_pc, state.cpu.pc) << engine_name(engine);
        EXPECT_EQ(0, state.stop_flag) << engine_name(engine);
        EXPECT_GT(translator_counts().buffer_flushes, 20u) << engine_name(engine) << ": the buffer was refilled";
    }
}

// Stepping needs room too: every step block may be the one that finds the buffer full.
TEST_F(SmallCodeBuffer, SteppingThroughAFullBufferKeepsGoing)
{
    uint32_t expected_r1 = 0;
    const GuestProgram program = many_blocks_program(&expected_r1);
    set_code_buffer_size(CODE_BUFFER_MIN_SIZE);
    load_program(program);
    for (int steps = 0; steps < 100000 && cpu.pc != program.end_pc; steps++) {
        core_step();
    }
    EXPECT_EQ(expected_r1, cpu.r[1]);
    EXPECT_EQ(LONG_BLOCK * PASSES, cpu.r[2]);
    EXPECT_GT(translator_counts().buffer_flushes, 20u);
}

}  // namespace

}  // namespace talvo
