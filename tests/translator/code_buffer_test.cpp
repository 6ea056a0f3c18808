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

#if TALVO_X86_64
// R5 is written before it is read, so the x86-64 block does not load it where it starts; the
// indexed loads before it (checked where they are made, so each keeps room for its out-of-line
// code) make the block too long for the small buffer, which cuts it before the write. The cut
// exit must leave R5 as it was, not the host register that was never loaded.
TEST_F(SmallCodeBuffer, ABlockCutBeforeAFirstWriteKeepsTheRegister)
{
    GuestProgram program;
    program.code.assign(20, 0x064E);  // MOV.L @(R0,R4),R6
    const uint32_t first_write = program.code_address + 2 * static_cast<uint32_t>(program.code.size());
    program.code.insert(program.code.end(), {0xE507, 0x6153, 0x6253, 0x6353, BRA_SELF, NOP});  // MOV #7,R5; MOV R5,R1..R3
    program.initial.r[4] = 0x8C800000;
    program.initial.r[5] = 0x5555;
    program.initial.pc = program.code_address;
    program.initial.sr = RESET_SR;
    program.initial.fpscr = RESET_FPSCR;
    set_code_buffer_size(CODE_BUFFER_MIN_SIZE);
    load_program(program);
    run_blocks(Engine::x86_64, 0, 1);
    ASSERT_LT(cpu.pc, first_write) << "the block was cut before the write";
    EXPECT_EQ(0x5555u, cpu.r[5]);
    run_blocks(Engine::x86_64, 0, 20);
    EXPECT_EQ(7u, cpu.r[3]) << "the rest of the block, made afresh, writes it";
}
#endif

}  // namespace

}  // namespace talvo
