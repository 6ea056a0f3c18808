// The per-address costs of blocks made while profiling, against the interpreter stepped one
// instruction at a time: on random programs of every legal instruction and on the shortcut
// programs, on both backends, whole and with blocks cut after every few instructions, and after
// the buffer was emptied in the middle of a run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/run_flags.h"
#include "cpu/interpreter.h"
#include "program_generator.h"
#include "translator/profiling.h"
#include "translator/translation.h"
#include "translator_machine.h"

namespace talvo {

namespace {

using Costs = std::map<uint32_t, uint64_t>;

// What one instruction at pc retires, and where: an illegal opcode nothing, a delayed branch with
// its slot the branch and the slot, a BT/S or BF/S not taken only itself (its slot runs next, by
// itself).
void add_retired(uint32_t pc, uint16_t opcode, Costs* costs)
{
    const int row = decode_instruction_index(opcode);
    if (row < 0) {
        return;
    }
    (*costs)[pc]++;
    const InstructionPattern& pattern = instruction_patterns[row];
    if (!pattern.has(DELAY_SLOT)) {
        return;
    }
    const std::string_view syntax = pattern.syntax;
    if ((syntax == "BT/S label" && t_bit() == 0) || (syntax == "BF/S label" && t_bit() != 0)) {
        return;
    }
    (*costs)[pc + 2]++;
}

class Profiling : public TranslatorMachine {
protected:
    void TearDown() override
    {
        set_block_instruction_limit(0);
        set_profiling(false);
        set_instruction_counting(false);
        TranslatorMachine::TearDown();
    }

    static Costs interpreter_costs(const GuestProgram& program, uint64_t* total)
    {
        load_program(program);
        Costs costs;
        for (int steps = 0; cpu.pc != program.end_pc && steps < 30000; steps++) {
            const uint32_t pc = cpu.pc;
            const uint16_t opcode = fetch_opcode();
            add_retired(pc, opcode, &costs);
            interp_execute(opcode);
            clear_stop();
        }
        *total = 0;
        for (const auto& [address, cost] : costs) {
            *total += cost;
        }
        return costs;
    }

    // Runs to the interpreter's count, going on through stops its instructions make; with
    // `flush_at`, the translations are dropped once that many instructions have run.
    static Costs engine_costs(const GuestProgram& program, Engine engine, uint64_t total, uint64_t flush_at)
    {
        EXPECT_TRUE(set_translator_backend(engine == Engine::x86_64 ? TranslatorBackend::x86_64 : TranslatorBackend::portable));
        set_profiling(true);
        load_program(program);
        set_instructions_retired(0);
        clear_instruction_costs();
        for (const uint64_t target : {flush_at, total}) {
            if (target == 0) {
                continue;
            }
            StopReason reason = run_to_instruction(target);
            for (int again = 0; reason != StopReason::instruction_limit && stop_flag != 0 && again < 1000; again++) {
                clear_stop();
                reason = run_to_instruction(target);
            }
            EXPECT_EQ(StopReason::instruction_limit, reason);
            if (target == flush_at) {
                drop_translations();
            }
        }
        Costs costs;
        for (const auto& [address, cost] : instruction_costs()) {
            costs[address] = cost;
        }
        return costs;
    }

    void expect_interpreter_costs(const GuestProgram& program, const std::string& label)
    {
        uint64_t total = 0;
        const Costs expected = interpreter_costs(program, &total);
        for (Engine engine : available_engines()) {
            if (engine == Engine::interpreter) {
                continue;
            }
            for (uint32_t cut : {0u, 1u, 2u, 5u}) {
                set_block_instruction_limit(cut);
                for (const uint64_t flush_at : {uint64_t{0}, total / 2}) {
                    const std::string where = label + ", " + engine_name(engine) + ", blocks cut after " +
                                              std::to_string(cut) + (flush_at != 0 ? ", emptied halfway" : "");
                    const Costs actual = engine_costs(program, engine, total, flush_at);
                    EXPECT_EQ(expected, actual) << where;
                    EXPECT_EQ(total, retired_instructions) << where;
                    if (HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
};

TEST_F(Profiling, RandomProgramsCostWhatTheInterpreterRanAtEachAddress)
{
    for (uint32_t seed = 4001; seed <= 4010 && !HasFailure(); seed++) {
        expect_interpreter_costs(generate_program(seed, 80).program, "seed " + std::to_string(seed));
    }
}

#if TALVO_X86_64
class ShortcutProfiling : public Profiling, public ::testing::WithParamInterface<Shortcut> {};

TEST_P(ShortcutProfiling, CostsWhatTheInterpreterRanAtEachAddress)
{
    for (uint32_t seed = 21; seed <= 22 && !HasFailure(); seed++) {
        expect_interpreter_costs(generate_shortcut_program(seed, GetParam(), 40).program,
                                 std::string(shortcut_name(GetParam())) + ", seed " + std::to_string(seed));
    }
}

INSTANTIATE_TEST_SUITE_P(Translator, ShortcutProfiling, ::testing::ValuesIn(every_shortcut()),
                         shortcut_test_name);
#endif

// A loop of one block jumps back to its start without leaving: each pass counts its path.
TEST_F(Profiling, ALoopOfOneBlockCostsEachPass)
{
    GuestProgram loop;
    // MOV #10,R4; loop: ADD #1,R6; DT R4; BF loop; then the end.
    loop.code = {0xE40A, 0x7601, 0x4410, 0x8BFC, BRA_SELF, 0x0009};
    loop.end_pc = loop.code_address + 8;
    loop.initial.pc = loop.code_address;
    loop.initial.sr = RESET_SR;
    loop.initial.fpscr = RESET_FPSCR;
    expect_interpreter_costs(loop, "a loop of one block");
}

}  // namespace

}  // namespace talvo
