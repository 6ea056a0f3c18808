// Code breakpoints in the run loop, on both backends: a run stops before the instruction, also
// when the breakpoint is set or removed while blocks are linked, in every mirror and on a delay
// slot; and memory a debugger writes is what the next run executes.
#include <gtest/gtest.h>

#include <vector>

#include "base/run_flags.h"
#include "memory/debug_access.h"
#include "remote_machine.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"

namespace talvo {

namespace {

constexpr uint32_t CODE = 0x8C010000;
constexpr uint16_t ILLEGAL = 0x0000;

// R1 counts up by one per pass of a loop of R3 passes, R4 is set after the loop.
const std::vector<uint16_t> loop = {
    0xE100,  // 0: MOV #0,R1
    0x7101,  // 2: ADD #1,R1
    0x3132,  // 4: CMP/HS R3,R1
    0x8BFC,  // 6: BF 2
    0xE407,  // 8: MOV #7,R4
    ILLEGAL, // a
};

class Breakpoints : public RemoteMachine, public ::testing::WithParamInterface<TranslatorBackend> {
protected:
    void SetUp() override
    {
        RemoteMachine::SetUp();
        ASSERT_TRUE(set_translator_backend(GetParam()));
        set_block_limit(1000000);
    }
    void TearDown() override
    {
        set_translator_backend(TranslatorBackend::x86_64);
        RemoteMachine::TearDown();
    }
    static StopReason run()
    {
        stop_flag = 0;
        return core_run();
    }
};

TEST_P(Breakpoints, ARunStopsBeforeTheInstructionAndGoesOnFromIt)
{
    put_code(CODE, loop);
    cpu.r[3] = 3;
    cpu.pc = CODE;
    ASSERT_TRUE(add_breakpoint(CODE + 4));
    for (uint32_t pass = 1; pass <= 3; pass++) {
        ASSERT_EQ(run(), StopReason::breakpoint) << "pass " << pass;
        EXPECT_EQ(cpu.pc, CODE + 4);
        EXPECT_EQ(cpu.r[1], pass) << "the ADD before the breakpoint ran, nothing after it";
    }
    EXPECT_EQ(run(), StopReason::illegal_instruction);
    EXPECT_EQ(cpu.pc, CODE + 0xA);
    EXPECT_EQ(cpu.r[4], 7u);
}

TEST_P(Breakpoints, SetAndRemovedWhileTheLoopsBlocksAreLinked)
{
    put_code(CODE, loop);
    cpu.r[3] = 1000;
    cpu.pc = CODE;
    set_block_limit(50);
    ASSERT_EQ(run(), StopReason::block_limit);
    const uint32_t counted = cpu.r[1];
    ASSERT_GT(counted, 10u);
    set_block_limit(1000000);
    ASSERT_TRUE(add_breakpoint(CODE + 2));
    ASSERT_EQ(run(), StopReason::breakpoint);
    EXPECT_EQ(cpu.pc, CODE + 2);
    EXPECT_LE(cpu.r[1], counted + 1);
    ASSERT_TRUE(remove_breakpoint(CODE + 2));
    EXPECT_FALSE(remove_breakpoint(CODE + 2));
    EXPECT_EQ(run(), StopReason::illegal_instruction) << "removed: the loop runs to its end";
    EXPECT_EQ(cpu.r[1], 1000u);
}

TEST_P(Breakpoints, HoldInEveryMirror)
{
    put_code(CODE, loop);
    cpu.r[3] = 2;
    cpu.pc = 0xAC010000;  // the same code through P2
    ASSERT_TRUE(add_breakpoint(0x0C010008));
    EXPECT_FALSE(add_breakpoint(0x8C010008)) << "the same physical address is one breakpoint";
    ASSERT_EQ(run(), StopReason::breakpoint);
    EXPECT_EQ(cpu.pc, 0xAC010008u);
    EXPECT_EQ(breakpoint_list(), std::vector<uint32_t>{0x0C010008});
}

// A breakpoint on a delay slot stops at its branch: the pair runs as one.
TEST_P(Breakpoints, OnADelaySlotTheRunStopsAtTheBranch)
{
    put_code(CODE, {
                       0xE105,  // 0: MOV #5,R1
                       0xA002,  // 2: BRA 0xa
                       0x7101,  // 4: ADD #1,R1 (slot)
                       ILLEGAL, // 6
                       ILLEGAL, // 8
                       0xE207,  // a: MOV #7,R2
                       ILLEGAL, // c
                   });
    cpu.pc = CODE;
    ASSERT_TRUE(add_breakpoint(CODE + 4));
    ASSERT_EQ(run(), StopReason::breakpoint);
    EXPECT_EQ(cpu.pc, CODE + 2);
    EXPECT_EQ(cpu.r[1], 5u) << "neither the branch nor its slot ran";
    ASSERT_EQ(run(), StopReason::illegal_instruction);
    EXPECT_EQ(cpu.pc, CODE + 0xC);
    EXPECT_EQ(cpu.r[1], 6u);
    EXPECT_EQ(cpu.r[2], 7u);
}

// In a block that ends with a delayed branch back into the loop.
TEST_P(Breakpoints, InTheBlockOfADelaySlotLoop)
{
    put_code(CODE, {
                       0xE100,  // 0: MOV #0,R1
                       0x7101,  // 2: ADD #1,R1
                       0x3132,  // 4: CMP/HS R3,R1
                       0x8FFC,  // 6: BF/S 2
                       0x7201,  // 8: ADD #1,R2 (slot)
                       ILLEGAL, // a
                   });
    cpu.r[3] = 4;
    cpu.pc = CODE;
    ASSERT_TRUE(add_breakpoint(CODE + 4));
    int stops = 0;
    while (run() == StopReason::breakpoint && stops < 10) {
        stops++;
        EXPECT_EQ(cpu.pc, CODE + 4);
        EXPECT_EQ(cpu.r[2], cpu.r[1] - 1) << "the slot ran once per pass before this one";
    }
    EXPECT_EQ(stops, 4);
    EXPECT_EQ(cpu.r[2], 4u);
}

// The built-in debugger's E and the client's M/X write memory through the debugger's path: the
// next step or run executes the new instruction, not a kept translation of the old one.
TEST_P(Breakpoints, DebuggerWritesTakeEffectForStepsAndRuns)
{
    put_code(CODE, {0xE105, ILLEGAL});  // MOV #5,R1
    cpu.pc = CODE;
    core_step();
    ASSERT_EQ(cpu.r[1], 5u);
    const uint8_t mov_9[2] = {0x09, 0xE1};  // MOV #9,R1
    ASSERT_TRUE(poke_memory(CODE, mov_9, 2));
    debugger_wrote(CODE, 2);
    cpu.pc = CODE;
    core_step();
    EXPECT_EQ(cpu.r[1], 9u) << "the step ran the translation of the old instruction";

    cpu.pc = CODE;
    ASSERT_EQ(run(), StopReason::illegal_instruction);
    ASSERT_EQ(cpu.r[1], 9u);
    const uint8_t mov_3[2] = {0x03, 0xE1};
    ASSERT_TRUE(poke_memory(0xAC010000, mov_3, 2));  // through another mirror
    debugger_wrote(0xAC010000, 2);
    cpu.pc = CODE;
    ASSERT_EQ(run(), StopReason::illegal_instruction);
    EXPECT_EQ(cpu.r[1], 3u) << "the run ran the translation of the old instruction";
}

std::string backend_name(const ::testing::TestParamInfo<TranslatorBackend>& info)
{
    return info.param == TranslatorBackend::x86_64 ? "x86_64" : "portable";
}

#if TALVO_X86_64
INSTANTIATE_TEST_SUITE_P(Backends, Breakpoints, ::testing::Values(TranslatorBackend::x86_64, TranslatorBackend::portable),
                         backend_name);
#else
INSTANTIATE_TEST_SUITE_P(Backends, Breakpoints, ::testing::Values(TranslatorBackend::portable), backend_name);
#endif

}  // namespace

}  // namespace talvo
