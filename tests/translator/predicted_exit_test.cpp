// The x86-64 backend's guesses at where an exit goes (translator/chain.h, x64/compiler.h): calls
// and returns where the host's return comes back to a call the guest does not return to (PR
// rewritten, the saved PR overwritten, a return with no call, a callee that moves R15), a
// recursion deeper than the calls a frame keeps, calls that never return, a JMP to two places by
// turns; and a guess that names a block a debugger's write dropped. Each snippet runs on every
// engine and again with the first run's blocks kept, where the guesses name translated blocks.
#include <gtest/gtest.h>

#include <pthread.h>

#include <ostream>
#include <string>
#include <vector>

#include "hand_case.h"
#include "memory/debug_access.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"
#include "translator_machine.h"

namespace talvo {

namespace {

constexpr uint32_t A = 0x8C010000;      // where the snippets start
constexpr uint32_t STACK = 0x8C020000;  // R15

class PredictedExits : public HostStateMachine {};

// Runs a program from outside a test's body.
class TranslatorMachineRuns : public TranslatorMachine {
public:
    static MachineState run(const GuestProgram& program, Engine engine) { return run_program(program, engine); }
};

TEST_P(PredictedExits, LeaveTheListedValuesOnEveryEngineAndWhenLinked)
{
    const MachineState reference = run_on_every_engine(GetParam());
#if TALVO_X86_64
    expect_same_when_linked(GetParam(), reference);
#endif
}

// Two passes through a call of `sub` at A+16: the first returns to A+6; in the second (R1 = 1) sub
// returns elsewhere (to the end, R4), by the host's return into the call's code, which is linked
// to A+6's block since the first pass.
//   A+0: MOV #2,R1   A+2: BSR sub; NOP   A+6: ADD #1,R0; DT R1; BF A+2   A+12: BRA end; NOP
std::vector<uint16_t> two_passes(const std::vector<uint16_t>& sub, uint16_t bra_to_end)
{
    std::vector<uint16_t> code = {0xE102, 0xB005, NOP, 0x7001, 0x4110, 0x8BFA, bra_to_end, NOP};
    code.insert(code.end(), sub.begin(), sub.end());
    return code;
}

const HandCase cases[] = {
    // sub: MOV R1,R3; DT R3; BF +0; LDS R4,PR; RTS; NOP. End at A+28.
    {"PrRewrittenByLds", two_passes({0x6313, 0x4310, 0x8B00, 0x442A, 0x000B, NOP}, 0xA006), {{Reg::R4, A + 28}}, {},
     {{Reg::R0, 1}, {Reg::R1, 1}, {Reg::R3, 0}, {Reg::PR, A + 28}}},
    // sub: STS.L PR,@-R15; MOV R1,R3; DT R3; BF +0; MOV.L R4,@R15; LDS.L @R15+,PR; RTS; NOP.
    {"SavedPrOverwrittenOnTheStack", two_passes({0x4F22, 0x6313, 0x4310, 0x8B00, 0x2F42, 0x4F26, 0x000B, NOP}, 0xA008),
     {{Reg::R4, A + 32}, {Reg::R15, STACK}}, {}, {{Reg::R0, 1}, {Reg::R1, 1}, {Reg::PR, A + 32}, {Reg::R15, STACK}}},
    // sub: ADD #-8,R15; RTS; NOP: a callee that does not give R15 back.
    {"CalleeReturnsWithR15Moved", two_passes({0x7FF8, 0x000B, NOP, NOP}, 0xA004), {{Reg::R15, STACK}}, {},
     {{Reg::R0, 2}, {Reg::R1, 0}, {Reg::PR, A + 6}, {Reg::R15, STACK - 16}}},
    // A+0: BSR sub; NOP   A+4: LDS R3,PR; RTS; NOP   A+10: BRA end; NOP   A+14 sub: ADD #1,R0; RTS; NOP.
    // The second RTS comes with no call: the host's return would be into the BSR's code, whose
    // return (A+4) has run already.
    {"ReturnWithNoCall", {0xB005, NOP, 0x432A, 0x000B, NOP, 0xA003, NOP, 0x7001, 0x000B, NOP}, {{Reg::R3, A + 10}}, {},
     {{Reg::R0, 1}, {Reg::PR, A + 10}}},
    // A+0: BSR f; NOP; BRA end; NOP   f: STS.L PR,@-R15; ADD #1,R0; DT R1; BT done; BSR f; NOP
    // done: LDS.L @R15+,PR; RTS; ADD #2,R2. A hundred calls deep, more than a frame keeps, then
    // back up through all of them.
    {"RecursionDeeperThanTheCallsKept",
     {0xB002, NOP, 0xA009, NOP, 0x4F22, 0x7001, 0x4110, 0x8901, 0xBFFA, NOP, 0x4F26, 0x000B, 0x7202},
     {{Reg::R1, 100}, {Reg::R15, STACK}}, {},
     {{Reg::R0, 100}, {Reg::R1, 0}, {Reg::R2, 200}, {Reg::R15, STACK}, {Reg::PR, A + 4}}},
    // A+0: MOV #4,R1   loop: MOV R5,R3; MOV R6,R5; MOV R3,R6; JMP @R6; NOP
    // P: ADD #1,R7; DT R1; BF loop; BRA end; NOP   Q: ADD #1,R8; DT R1; BF loop; BRA end; NOP
    {"JmpToTwoPlacesByTurns",
     {0xE104, 0x6353, 0x6563, 0x6633, 0x462B, NOP, 0x7701, 0x4110, 0x8BF7, 0xA005, NOP, 0x7801, 0x4110, 0x8BF2, 0xA000,
      NOP},
     {{Reg::R5, A + 12}, {Reg::R6, A + 22}}, {}, {{Reg::R1, 0}, {Reg::R7, 2}, {Reg::R8, 2}}},
};

INSTANTIATE_TEST_SUITE_P(Snippets, PredictedExits, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<HandCase>& info) { return info.param.name; });

// Three passes through a call of `sub` at A+16, which goes back to A+6 by the way the case names (a
// host's return into the call's code, linked to A+6's block, or a JMP whose site keeps that block):
//   A+0: MOV #3,R1   A+2: call sub; NOP   A+6: ADD #1,R0; DT R1; BF A+2   A+12: BRA A+12; NOP
// The run stops after each count of blocks, a debugger writes ADD #10,R0 over A+6, and the run goes
// on: a guess made before the write names A+6's old block, which must not run again.
struct DroppedCase {
    const char* name;
    std::vector<uint16_t> code;
};

const DroppedCase dropped_cases[] = {
    // BSR sub; sub: ADD #1,R2; RTS; NOP
    {"Return", {0xE103, 0xB005, NOP, 0x7001, 0x4110, 0x8BFA, BRA_SELF, NOP, 0x7201, 0x000B, NOP}},
    // JSR @R3 (R3 = sub); sub: ADD #1,R2; JMP @R4 (R4 = A+6); NOP
    {"Jump", {0xE103, 0x430B, NOP, 0x7001, 0x4110, 0x8BFA, BRA_SELF, NOP, 0x7201, 0x442B, NOP}},
};

void PrintTo(const DroppedCase& c, std::ostream* os) { *os << c.name; }

class DroppedGuess : public TranslatorMachine, public ::testing::WithParamInterface<DroppedCase> {
protected:
    // The run stopped after `blocks` blocks, the write, and the rest of the run.
    static MachineState rewritten_after(const GuestProgram& program, Engine engine, uint64_t blocks)
    {
        load_program(program);
        run_blocks(engine, program.end_pc, blocks);
        const uint8_t add_ten[2] = {0x0A, 0x70};
        EXPECT_TRUE(poke_memory(A + 6, add_ten, 2));
        debugger_wrote(A + 6, 2);
        run_blocks(engine, program.end_pc, program.max_blocks);
        return capture_state();
    }
};

TEST_P(DroppedGuess, ABlockDroppedUnderAGuessIsMadeAgain)
{
    GuestProgram program;
    program.code_address = A;
    program.code = GetParam().code;
    program.initial.sr = RESET_SR;
    program.initial.fpscr = RESET_FPSCR;
    program.initial.pc = A;
    program.initial.r[3] = A + 16;
    program.initial.r[4] = A + 6;
    program.end_pc = A + 12;
    program.max_blocks = 100;
    for (uint64_t blocks = 1; blocks <= 12 && !HasFailure(); blocks++) {
        const MachineState reference = rewritten_after(program, Engine::interpreter, blocks);
        for (Engine engine : available_engines()) {
            if (engine != Engine::interpreter) {
                expect_same_state(reference, rewritten_after(program, engine, blocks),
                                  engine_name(engine) + ", written after " + std::to_string(blocks) + " blocks");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Guesses, DroppedGuess, ::testing::ValuesIn(dropped_cases),
                         [](const ::testing::TestParamInfo<DroppedCase>& info) { return std::string(info.param.name); });

// A loop of calls whose callee goes back by JMP, never by RTS, run on a thread with a small
// stack: the calls left on the host stack would run it down within one chain of a million blocks,
// were the frame to keep them all.
//   A+0: JSR @R3; NOP   sub (A+4): ADD #1,R2; JMP @R4 (A+0); NOP
struct EndlessCalls {
    GuestProgram program;
    MachineState state;
};

void* run_endless_calls(void* argument)
{
    auto* run = static_cast<EndlessCalls*>(argument);
    run->state = TranslatorMachineRuns::run(run->program, Engine::x86_64);
    return nullptr;
}

TEST_F(TranslatorMachineRuns, CallsThatNeverReturnKeepTheHostStack)
{
    if (available_engines().back() != Engine::x86_64) {
        GTEST_SKIP() << "no x86-64 backend on this host";
    }
    EndlessCalls run;
    run.program.code = {0x430B, NOP, 0x7201, 0x442B, NOP};
    run.program.initial.sr = RESET_SR;
    run.program.initial.fpscr = RESET_FPSCR;
    run.program.initial.pc = A;
    run.program.initial.r[3] = A + 4;
    run.program.initial.r[4] = A;
    run.program.end_pc = A + 10;
    run.program.max_blocks = 1200000;
    const MachineState portable = run_program(run.program, Engine::portable);
    EXPECT_EQ(600000u, portable.cpu.r[2]);
    pthread_attr_t attributes;
    ASSERT_EQ(0, pthread_attr_init(&attributes));
    ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, 1 << 20));
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, &attributes, run_endless_calls, &run));
    ASSERT_EQ(0, pthread_join(thread, nullptr));
    pthread_attr_destroy(&attributes);
    expect_same_state(portable, run.state, "x86-64 backend on a small stack");
}

}  // namespace

}  // namespace talvo
