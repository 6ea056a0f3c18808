// The retired-instruction count of translated code against the interpreter stepped one
// instruction at a time, and runs stopped after exactly N instructions: on random programs of
// every legal instruction and on the shortcut programs, on both backends, whole and with blocks
// cut after every few instructions, and on x86-64 with regions forced on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_flags.h"
#include "cpu/interpreter.h"
#include "program_generator.h"
#include "translator_machine.h"

namespace talvo {

namespace {

// What one instruction retires, from the list's columns: an illegal opcode nothing, a delayed
// branch with its slot two, a BT/S or BF/S not taken one (its slot runs next, by itself). The
// programs put no illegal opcode in a slot.
uint32_t retired_by(uint16_t opcode)
{
    const int row = decode_instruction_index(opcode);
    if (row < 0) {
        return 0;
    }
    const InstructionPattern& pattern = instruction_patterns[row];
    if (!pattern.has(DELAY_SLOT)) {
        return 1;
    }
    const std::string_view syntax = pattern.syntax;
    if (syntax == "BT/S label") {
        return t_bit() != 0 ? 2 : 1;
    }
    if (syntax == "BF/S label") {
        return t_bit() == 0 ? 2 : 1;
    }
    return 2;
}

// The machine after each instruction the interpreter ran, with the count so far.
struct Boundary {
    uint64_t count;
    CpuContext cpu;
};

class InstructionCount : public TranslatorMachine {
protected:
    void TearDown() override
    {
        set_block_instruction_limit(0);
        set_instruction_counting(false);
        TranslatorMachine::TearDown();
    }

    // Steps the interpreter from the program's start until pc reaches its end (or for as long as a
// program that ends by the block limit would run). A stop flag an
    // instruction sets (an FPU exception) is cleared: the count goes on through it.
    static std::vector<Boundary> interpreter_boundaries(const GuestProgram& program)
    {
        load_program(program);
        std::vector<Boundary> boundaries{{0, cpu}};
        uint64_t count = 0;
        while (cpu.pc != program.end_pc && boundaries.size() < 30000) {
            const uint16_t opcode = fetch_opcode();
            count += retired_by(opcode);
            interp_execute(opcode);
            clear_stop();
            boundaries.push_back({count, cpu});
        }
        return boundaries;
    }

    // Runs the program on the engine until `target`, going on through stops its instructions make.
    static StopReason run_to(const GuestProgram& program, Engine engine, uint64_t target)
    {
        const TranslatorBackend backend = engine == Engine::x86_64 ? TranslatorBackend::x86_64 : TranslatorBackend::portable;
        EXPECT_TRUE(set_translator_backend(backend));
        load_program(program);
        set_instructions_retired(0);
        StopReason reason = run_to_instruction(target);
        for (int again = 0; reason != StopReason::instruction_limit && stop_flag != 0 && again < 1000; again++) {
            clear_stop();
            reason = run_to_instruction(target);
        }
        return reason;
    }

    // For targets over the whole run: the run stops on the first boundary at or past the target,
    // with the count and the registers the interpreter had there.
    static void expect_exact_stops(const GuestProgram& program, const std::string& label)
    {
        const std::vector<Boundary> boundaries = interpreter_boundaries(program);
        const uint64_t total = boundaries.back().count;
        std::vector<uint64_t> targets = {1, 2, 3, total - 1, total};
        for (uint64_t k = 1; k <= 24; k++) {
            targets.push_back(total * k / 25 + k % 3);
        }
        for (Engine engine : {Engine::portable, Engine::x86_64}) {
            if (engine == Engine::x86_64 && available_engines().back() != Engine::x86_64) {
                continue;
            }
            // Regions: none, every block one at once, and blocks that become one mid-run.
            for (uint32_t threshold : engine == Engine::x86_64 ? std::vector<uint32_t>{0, 1, 3} : std::vector<uint32_t>{0})
            for (uint32_t cut : {0u, 1u, 2u, 5u}) {
                set_region_threshold(threshold);
                set_block_instruction_limit(cut);
                set_instruction_counting(true);
                for (uint64_t target : targets) {
                    if (target == 0 || target > total) {
                        continue;
                    }
                    const auto at = std::lower_bound(boundaries.begin(), boundaries.end(), target,
                                                     [](const Boundary& b, uint64_t t) { return b.count < t; });
                    const std::string where = label + ", " + engine_name(engine) + ", regions at " +
                                              std::to_string(threshold) + ", blocks cut after " +
                                              std::to_string(cut) + ", stopped at " + std::to_string(target);
                    EXPECT_EQ(StopReason::instruction_limit, run_to(program, engine, target)) << where;
                    EXPECT_EQ(at->count, retired_instructions) << where;
                    EXPECT_EQ(at->cpu.pc, cpu.pc) << where;
                    for (int r = 0; r < 16; r++) {
                        EXPECT_EQ(at->cpu.r[r], cpu.r[r]) << where << ": R" << r;
                    }
                    EXPECT_EQ(at->cpu.sr, cpu.sr) << where << ": SR";
                    if (HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
};

TEST_F(InstructionCount, RandomProgramsStopOnTheInterpretersCountOnBothBackends)
{
    for (uint32_t seed = 3001; seed <= 3012 && !HasFailure(); seed++) {
        expect_exact_stops(generate_program(seed, 80).program, "seed " + std::to_string(seed));
    }
}

#if TALVO_X86_64
class ShortcutCount : public InstructionCount, public ::testing::WithParamInterface<Shortcut> {};

TEST_P(ShortcutCount, StopsOnTheInterpretersCount)
{
    for (uint32_t seed = 11; seed <= 13 && !HasFailure(); seed++) {
        expect_exact_stops(generate_shortcut_program(seed, GetParam(), 40).program,
                           std::string(shortcut_name(GetParam())) + ", seed " + std::to_string(seed));
    }
}

INSTANTIATE_TEST_SUITE_P(Translator, ShortcutCount, ::testing::ValuesIn(every_shortcut()),
                         shortcut_test_name);
#endif

// A block that loops to its own start, linked runs of many blocks, and the count with counting
// off: x86-64 blocks then add nothing.
TEST_F(InstructionCount, ALoopOfOneBlockCountsEachPassAndStopsMidLoop)
{
    GuestProgram p;
    // MOV #10,R4; loop: ADD #1,R6; DT R4; BF loop; then the end.
    p.code = {0xE40A, 0x7601, 0x4410, 0x8BFC, BRA_SELF, NOP};
    p.end_pc = p.code_address + 8;
    p.initial.pc = p.code_address;
    p.initial.sr = RESET_SR;
    p.initial.fpscr = RESET_FPSCR;
    expect_exact_stops(p, "a loop of one block");
#if TALVO_X86_64
    set_instruction_counting(false);
    ASSERT_TRUE(set_translator_backend(TranslatorBackend::x86_64));
    load_program(p);
    set_instructions_retired(0);
    set_block_limit(3);
    core_run();
    set_block_limit(0);
    EXPECT_EQ(0u, retired_instructions) << "x86-64 blocks made with counting off";
#endif
}

}  // namespace

}  // namespace talvo
