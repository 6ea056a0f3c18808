// Regions: hot blocks joined with the blocks after them into one host function. A region is
// dropped by a write into any of its blocks' bytes, as a block is, and its pc is made again; a run
// stopped by the block limit at any count leaves the machine the first tier leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "memory/debug_access.h"
#include "program_generator.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"
#include "translator/translator_object.h"
#include "translator_machine.h"

namespace talvo {

namespace {

#if TALVO_X86_64

constexpr uint32_t LOOP = 0x8C010000;  // three_block_loop_code(): its region holds all three blocks

class Regions : public TranslatorMachine {
protected:
    void SetUp() override
    {
        TranslatorMachine::SetUp();
        ASSERT_TRUE(set_translator_backend(TranslatorBackend::x86_64));
        set_region_threshold(1);
    }

    static StopReason passes(uint64_t count)
    {
        set_block_limit(3 * count);
        const StopReason reason = core_run();
        set_block_limit(0);
        return reason;
    }

    static void write(uint32_t address, uint16_t opcode)
    {
        const uint8_t bytes[2] = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8)};
        ASSERT_TRUE(poke_memory(address, bytes, 2));
        debugger_wrote(address, 2);
    }
};

// The write goes into A, B or C, or into C's slot through another mirror.
TEST_F(Regions, AWriteIntoAnyOfItsBlocksDropsTheRegionAndTheNextRunRunsTheNewBytes)
{
    struct Write {
        uint32_t at;
        uint16_t opcode;
        int reg;  // the register that then grows by 5 a pass, not 1
    };
    const Write writes[] = {{LOOP, 0x7105, 1}, {LOOP + 0x20, 0x7205, 2}, {LOOP + 0x40, 0x7305, 3},
                            {0xAC010044, 0x7405, 4}};
    for (const Write& w : writes) {
        ASSERT_TRUE(translator_reset());
        set_region_threshold(1);
        put_code(LOOP, three_block_loop_code());
        cpu = CpuContext{};
        cpu.pc = LOOP;
        const std::string label = "a write at " + std::to_string(w.at);
        ASSERT_EQ(StopReason::block_limit, passes(10)) << label;
        ASSERT_EQ(1u, translator_counts().regions_made) << label;
        const TranslatorCounts before = translator_counts();
        write(w.at, w.opcode);
        EXPECT_EQ(1u, translator_counts().blocks_dropped - before.blocks_dropped) << label << ": the region went";
        EXPECT_FALSE(block_cached(LOOP)) << label;

        ASSERT_EQ(StopReason::block_limit, passes(10)) << label;
        EXPECT_EQ(cpu.pc, LOOP) << label;
        for (int k = 1; k <= 4; k++) {
            const uint32_t per_pass = k == w.reg ? 5 : k == 4 ? 0 : 1;
            EXPECT_EQ((k == 4 ? 0 : 10) + 10 * per_pass, cpu.r[k]) << label << ", R" << k;
        }
        EXPECT_TRUE(block_cached(LOOP)) << label;
        EXPECT_EQ(1u, translator_counts().regions_made - before.regions_made) << label << ": A's region made again";
    }
}

// A region's path adds the blocks it covers to the count, and where the count runs out in the
// middle of a region the run stops where the first tier stops: at every count, from the first
// block on, and at some counts far into the runs.
TEST_F(Regions, RunsStoppedAtAnyBlockCountLeaveTheMachineThePortableBackendLeaves)
{
    std::mt19937 random(7);
    const Shortcut shapes[] = {Shortcut::region_loop, Shortcut::region_edge, Shortcut::loop_to_start};
    for (uint32_t seed = 1; seed <= 6 && !HasFailure(); seed++) {
        const GeneratedProgram generated = seed % 2 == 0
                                               ? generate_program(seed, 80)
                                               : generate_shortcut_program(seed, shapes[seed % 3], 60);
        GuestProgram program = generated.program;
        std::vector<uint64_t> counts;
        for (uint64_t n = 1; n <= 120; n++) {
            counts.push_back(n);
        }
        for (int k = 0; k < 8; k++) {
            counts.push_back(120 + random() % (4 * generated.program.max_blocks));
        }
        for (uint64_t n : counts) {
            program.max_blocks = n;
            const MachineState portable = run_program(program, Engine::portable);
            set_region_threshold(1);
            const MachineState x86_64 = run_program(program, Engine::x86_64);
            expect_same_state(portable, x86_64, "seed " + std::to_string(seed) + ", " + std::to_string(n) + " blocks");
            if (HasFailure()) {
                break;
            }
        }
    }
}

// F's block becomes hot while the JSR's site keeps it: once F's region replaces it, the call
// enters the region, and G, which the region holds, runs by itself no more (its count stops where
// it was when the region was made, short of making it hot).
TEST_F(Regions, ACallThroughAPointerEntersTheRegionMadeFromItsTargetNotTheBlockItReplaced)
{
    constexpr uint32_t F = LOOP + 0x20;
    constexpr uint32_t G = LOOP + 0x40;
    constexpr uint32_t THRESHOLD = 5;
    std::vector<uint16_t> code(0x40, NOP);
    const uint16_t caller[] = {
        0xD003, 0x400B, NOP,  // MOV.L @(F's address),R0; JSR @R0
        0xD303, 0x432B, NOP,  // MOV.L @(LOOP),R3; JMP @R3: neither block counts its entries
        NOP,    NOP,          //
        0x0020, 0x8C01,       // F
        0x0000, 0x8C01,       // LOOP
    };
    std::copy(std::begin(caller), std::end(caller), code.begin());
    const uint16_t callee[3][3] = {{0x7101, 0xA00D, NOP}, {0x7201, 0xA00D, NOP}, {0x000B, NOP, NOP}};  // F, G, H: RTS
    for (int b = 0; b < 3; b++) {
        std::copy(std::begin(callee[b]), std::end(callee[b]), code.begin() + 0x10 * (b + 1));
    }
    put_code(LOOP, code);
    cpu = CpuContext{};
    cpu.pc = LOOP;
    set_region_threshold(THRESHOLD);
    constexpr uint64_t PASSES = 20;
    set_block_limit(5 * PASSES);  // A, F, G, H and the jump back
    ASSERT_EQ(StopReason::block_limit, core_run());
    set_block_limit(0);
    EXPECT_EQ(LOOP, cpu.pc);
    EXPECT_EQ(PASSES, cpu.r[1]);
    EXPECT_EQ(PASSES, cpu.r[2]);
    EXPECT_EQ(THRESHOLD, translator.entries_at(F)) << "F's region";
    EXPECT_EQ(THRESHOLD - 1, translator.entries_at(G)) << "G's block was entered after F's region was made";
}

// A side trace that moves R15 must not jump back into a block whose accesses through R15 the
// region's entry check covers: here R15 starts on Program RAM's last long word, and the side
// trace's MOV.L @R15+ takes it just past the end, where the block's loads must report.
TEST_F(Regions, ASideTraceThatMovesTheCheckedRootLeavesRatherThanJoinAnUncheckedBlock)
{
    GuestProgram program;
    program.code_address = LOOP;
    program.code = {
        0x4601, 0x8905,  // SHLR R6; BT S
        0x61F2, 0x63F2,  // J: MOV.L @R15,R1; MOV.L @R15,R3
        0x4510, 0x8BF9,  // DT R5; BF back to the start
        BRA_SELF, NOP,   // the end
        0x62F6, 0xAFF7,  // S: MOV.L @R15+,R2; BRA J
        NOP,
    };
    program.end_pc = LOOP + 12;
    program.initial.pc = LOOP;
    program.initial.r[5] = 2;      // two passes: J from the start, then from S
    program.initial.r[6] = 0b10;   // T = 0, then 1
    program.initial.r[15] = 0x8CFFFFFC;
    const MachineState portable = run_program(program, Engine::portable);
    ASSERT_FALSE(portable.log.empty()) << "the second pass reads past Program RAM";
    set_region_threshold(1);
    const MachineState x86_64 = run_program(program, Engine::x86_64);
    expect_same_state(portable, x86_64, "regions at 1");
    EXPECT_GT(translator_counts().shortcuts[static_cast<size_t>(Shortcut::region_side_trace)], 0u);
}

// The region made before F ran follows the JSR into F, whose literal it read then. F points the
// literal at G: from the next pass on the JSR's register no longer holds F, and the call leaves
// the region for G, as the first tier goes.
TEST_F(Regions, ACallGoesOnIntoTheCalleeOnlyWhileItsRegisterHoldsTheTargetTheRegionWasMadeFor)
{
    std::vector<uint16_t> code(0x38, NOP);
    const uint16_t caller[] = {
        0xD004, 0x400B, NOP,  // MOV.L @(F's literal),R0; JSR @R0
        0x4510, 0x8BFA, NOP,  // DT R5; BF back to the start
        BRA_SELF, NOP,        // the end
        NOP,    NOP,          //
        0x0040, 0x8C01,       // the literal: F
    };
    std::copy(std::begin(caller), std::end(caller), code.begin());
    const uint16_t f[] = {
        0xD203, 0xD304,  // MOV.L @(G),R2; MOV.L @(the literal's address),R3
        0x2322, 0x000B,  // MOV.L R2,@R3; RTS
        0x7101, NOP,     // ADD #1,R1
        NOP,    NOP,     //
        0x0060, 0x8C01,  // G
        0x0014, 0x8C01,  // the literal's address
    };
    std::copy(std::begin(f), std::end(f), code.begin() + 0x20);
    const uint16_t g[] = {0x000B, 0x7401};  // RTS; ADD #1,R4
    std::copy(std::begin(g), std::end(g), code.begin() + 0x30);
    GuestProgram program;
    program.code_address = LOOP;
    program.code = code;
    program.end_pc = LOOP + 12;
    program.initial.pc = LOOP;
    program.initial.r[5] = 10;
    const MachineState portable = run_program(program, Engine::portable);
    EXPECT_EQ(1u, portable.cpu.r[1]);
    EXPECT_EQ(9u, portable.cpu.r[4]);
    set_region_threshold(1);
    const MachineState x86_64 = run_program(program, Engine::x86_64);
    expect_same_state(portable, x86_64, "regions at 1");
    EXPECT_GT(translator_counts().shortcuts[static_cast<size_t>(Shortcut::region_call)], 0u);
}

#endif

}  // namespace

}  // namespace talvo
