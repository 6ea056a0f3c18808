// Random programs over every legal instruction, with branches and delay slots, run on the x86-64
// backend, the portable backend and the interpreter tree alone: the results must agree.
#include <gtest/gtest.h>

#include <algorithm>

#include "memory/memory_access.h"
#include "program_generator.h"
#include "translator_machine.h"

namespace talvo {

namespace {

// The longest run of instructions none of which ends a block: the longest block a program has.
uint32_t longest_block(const GuestProgram& program)
{
    uint32_t longest = 1;
    uint32_t run = 0;
    for (uint16_t opcode : program.code) {
        run = ends_block(opcode) ? 0 : run + 1;
        longest = std::max(longest, run + 1);
    }
    return longest;
}

class Differential : public TranslatorMachine {
protected:
    // Every block entered becomes the start of a region at once, so that every region is made
    // and run.
    void SetUp() override
    {
        TranslatorMachine::SetUp();
        set_region_threshold(1);
    }
    // Odd seeds run with regions, even ones with the first tier alone; seeds 1, 4, 5, 8, 9...
    // with the shifts that leave the flags alone where the host has them, the others without.
    static void regions_for_seed(uint32_t seed)
    {
        set_region_threshold(seed % 2);
        set_flag_free_shifts(seed % 4 < 2);
    }
    void TearDown() override
    {
        set_interruptible_runs(false);
        set_code_buffer_size(CODE_BUFFER_DEFAULT_SIZE);
        TranslatorMachine::TearDown();
    }

    // The program with every block cut after k instructions, for every k up to its longest block, and
    // with a CodeBuffer so small that it is emptied many times within the run: each way out of a block
    // then runs from each point of it, with whatever the compiler knew there. Cut blocks check the stop
    // flag at other points than whole ones, so the two backends, cut alike, are compared with each
    // other. Returns how many times the x86-64 backend emitted `shortcut`.
    static uint64_t expect_same_cut_everywhere(const GuestProgram& program, const std::string& label, Shortcut shortcut)
    {
        uint64_t emitted = 0;
        GuestProgram cut = program;
        const uint32_t longest = std::min<uint32_t>(longest_block(program), 48);
        for (uint32_t k = 1; k <= longest && !HasFailure(); k++) {
            cut.max_blocks = program.max_blocks + program.code.size() * 4;
            set_block_instruction_limit(k);
            const MachineState portable = run_program(cut, Engine::portable);
            const MachineState x86_64 = run_program(cut, Engine::x86_64);
            emitted += translator_counts().shortcuts[static_cast<size_t>(shortcut)];
            expect_same_state(portable, x86_64, label + ", blocks cut after " + std::to_string(k));
            // As under a remote debugger, whose runs look at the interrupt request (never set here)
            // at every exit that goes on to another block.
            set_interruptible_runs(true);
            const MachineState interruptible = run_program(cut, Engine::x86_64);
            set_interruptible_runs(false);
            expect_same_state(portable, interruptible, label + ", interruptible, blocks cut after " + std::to_string(k));
        }
        set_block_instruction_limit(0);
        set_code_buffer_size(CODE_BUFFER_MIN_SIZE);
        const MachineState portable = run_program(program, Engine::portable);
        const MachineState x86_64 = run_program(program, Engine::x86_64);
        emitted += translator_counts().shortcuts[static_cast<size_t>(shortcut)];
        expect_same_state(portable, x86_64, label + ", in a CodeBuffer emptied many times");
        set_code_buffer_size(CODE_BUFFER_DEFAULT_SIZE);
        return emitted;
    }
};

// Whether the run fetched an instruction where nothing is mapped: its report names the address
// it was fetched from as the pc. A kept translation of that code fetches nothing, so a run with the
// blocks of an earlier one reports it only once.
bool fetched_from_unmapped(const MachineState& state)
{
    for (const std::string& line : state.log) {
        const size_t colon = line.find(':');
        const size_t address = line.find("unmapped address ");
        if (colon != std::string::npos && address != std::string::npos &&
            line.compare(address + 17, colon, line, 0, colon) == 0) {
            return true;
        }
    }
    return false;
}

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
        regions_for_seed(seed);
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

#if TALVO_X86_64
// Each shortcut of the x86-64 backend (translator/shortcuts.inc) in programs made to hold it with
// the operands where it may go wrong, on every engine, whole, linked, and cut at every point.
class ShortcutDifferential : public Differential, public ::testing::WithParamInterface<Shortcut> {};

TEST_P(ShortcutDifferential, AgreesWithTheInterpreterWholeAndCutEverywhere)
{
    const Shortcut shortcut = GetParam();
    if (shortcut == Shortcut::division_chain && !host_has_flag_free_shifts()) {
        GTEST_SKIP() << "division_chain needs BMI2's shifts, which this host lacks";
    }
    constexpr uint32_t PROGRAMS = 10;
    constexpr int UNITS = 48;
    uint64_t emitted = 0;
    for (uint32_t seed = 1; seed <= PROGRAMS && !HasFailure(); seed++) {
        const GeneratedProgram generated = generate_shortcut_program(seed, shortcut, UNITS);
        regions_for_seed(seed);
        const std::string label = std::string(shortcut_name(shortcut)) + ", seed " + std::to_string(seed);
        const MachineState reference = run_program(generated.program, Engine::interpreter);
        const bool compare_with_interpreter = !code_was_changed(generated.program);
        const bool compare_log = !generated.jump_slot_may_report;
        const MachineState portable = run_program(generated.program, Engine::portable);
        const MachineState x86_64 = run_program(generated.program, Engine::x86_64);
        emitted += translator_counts().shortcuts[static_cast<size_t>(shortcut)];
        expect_same_state(portable, x86_64, label + ", x86-64 against portable backend");
        if (compare_with_interpreter) {
            ASSERT_TRUE(reference.cpu.pc == generated.program.end_pc || reference.stop_flag != 0)
                << label << ": the interpreter did not reach the end";
            expect_same_state(reference, portable, label + ", portable backend", compare_log);
            expect_same_state(reference, x86_64, label + ", x86-64 backend", compare_log);
            const MachineState linked = run_program_again(generated.program, Engine::x86_64);
            expect_same_state(reference, linked, label + ", x86-64 backend with linked blocks",
                              compare_log && !fetched_from_unmapped(reference));
            emitted += translator_counts().shortcuts[static_cast<size_t>(shortcut)];
            set_interruptible_runs(true);
            run_program(generated.program, Engine::x86_64);
            const MachineState interruptible = run_program_again(generated.program, Engine::x86_64);
            set_interruptible_runs(false);
            expect_same_state(reference, interruptible, label + ", interruptible x86-64 backend with linked blocks",
                              compare_log && !fetched_from_unmapped(reference));
        }
        emitted += expect_same_cut_everywhere(generated.program, label, shortcut);
    }
    EXPECT_GT(emitted, 0u) << shortcut_name(shortcut) << ": no program made the x86-64 backend take it";
}

INSTANTIATE_TEST_SUITE_P(Translator, ShortcutDifferential, ::testing::ValuesIn(every_shortcut()),
                         shortcut_test_name);

// Random programs of every legal instruction, cut at every point and in a small buffer.
TEST_F(Differential, RandomProgramsAgreeCutEverywhere)
{
    constexpr uint32_t PROGRAMS = 24;
    constexpr int UNITS = 100;
    uint64_t cuts = 0;
    for (uint32_t seed = 1001; seed <= 1000 + PROGRAMS && !HasFailure(); seed++) {
        const GeneratedProgram generated = generate_program(seed, UNITS);
        cuts += expect_same_cut_everywhere(generated.program, "seed " + std::to_string(seed), Shortcut::cut_exit);
    }
    EXPECT_GT(cuts, 0u);
}
#endif

}  // namespace

}  // namespace talvo
