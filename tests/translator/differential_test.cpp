// Random programs over every legal instruction, with branches and delay slots, run on the x86-64
// backend, the portable backend and the interpreter tree alone: the results must agree.
#include <gtest/gtest.h>

#include "memory/memory_access.h"
#include "program_generator.h"
#include "translator_machine.h"

namespace talvo {

namespace {

class Differential : public TranslatorMachine {};

bool code_was_changed(const GuestProgram& program)
{
    for (size_t i = 0; i < program.code.size(); i++) {
        if (read16(program.code_address + 2 * static_cast<uint32_t>(i)) != program.code[i]) {
            return true;
        }
    }
    return false;
}

TEST_F(Differential, EveryBlockEndingInstructionHasATargetRule)
{
    EXPECT_EQ(unaimed_branches(), std::vector<std::string>{});
}

TEST_F(Differential, RandomProgramsAgreeOnAllEngines)
{
    constexpr uint32_t PROGRAMS = 300;
    constexpr int UNITS = 160;
    int stopped = 0;
    int rewritten = 0;
    uint64_t linked_exits = 0;
    for (uint32_t seed = 1; seed <= PROGRAMS; seed++) {
        const GeneratedProgram generated = generate_program(seed, UNITS);
        const std::string label = "seed " + std::to_string(seed);
        const MachineState reference = run_program(generated.program, Engine::interpreter);
        // A store into the program itself: translated code keeps running the old translation,
        // so then only the two backends are compared with each other.
        const bool compare_with_interpreter = !code_was_changed(generated.program);
        if (compare_with_interpreter) {
            const bool finished = reference.cpu.pc == generated.program.end_pc || reference.stop_flag != 0;
            ASSERT_TRUE(finished) << label << ": the interpreter did not reach the end";
            stopped += reference.stop_flag != 0;
        } else {
            rewritten++;
        }
        const bool compare_log = !generated.jump_slot_may_report;
        const MachineState portable = run_program(generated.program, Engine::portable);
        if (compare_with_interpreter) {
            expect_same_state(reference, portable, label + ", portable backend", compare_log);
        }
#if TALVO_X86_64
        const MachineState x86_64 = run_program(generated.program, Engine::x86_64);
        if (compare_with_interpreter) {
            expect_same_state(reference, x86_64, label + ", x86-64 backend", compare_log);
        }
        expect_same_state(portable, x86_64, label + ", x86-64 against portable backend");
        // Again with the first run's blocks kept: now each block exit whose successor was
        // translated is linked, so control goes from block to block in translated code, and the
        // indirect branches find their targets from translated code.
        if (compare_with_interpreter) {
            const MachineState linked = run_program_again(generated.program, Engine::x86_64);
            expect_same_state(reference, linked, label + ", x86-64 backend with linked blocks", compare_log);
            linked_exits += translator_counts().exits_linked;
        }
#endif
        if (HasFailure()) {
            break;  // one seed's differences are enough to read
        }
    }
    // Most programs must run to their end untouched, or the comparison says little.
    EXPECT_LT(stopped, static_cast<int>(PROGRAMS / 2));
    EXPECT_LT(rewritten, static_cast<int>(PROGRAMS / 3));
#if TALVO_X86_64
    EXPECT_GT(linked_exits, uint64_t{PROGRAMS}) << "the second runs went through linked exits";
#endif
}

}  // namespace

}  // namespace talvo
