// The history on a real guest program (calls, returns, delay slots, stack stores) on each
// backend: steps back give exactly the machine each step forwards left, runs back stop at the
// last breakpoint hit and before the last store to a watched word, the budget drops the oldest
// checkpoints, and two runs from the same state stopped after the same count leave the same
// machine, on either backend and with blocks cut anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/run_flags.h"
#include "history/history.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "memory/watchpoints.h"
#include "snapshot/snapshot.h"
#include "support/guest_machine.h"
#include "translator/breakpoints.h"
#include "translator/translation.h"
#include "translator/translator.h"

namespace talvo {

namespace {

constexpr uint32_t PROGRAM_START = 0x8C010000;

std::string backend_name(TranslatorBackend backend)
{
    return backend == TranslatorBackend::x86_64 ? "x86_64" : "portable";
}

class HistoryTest : public GuestMachine, public ::testing::WithParamInterface<TranslatorBackend> {
protected:
    void SetUp() override
    {
        GuestMachine::SetUp();
        ASSERT_TRUE(translator_reset());
        ASSERT_TRUE(set_translator_backend(GetParam()));
        set_instruction_counting(true);
        set_instructions_retired(0);
        load_file(PROGRAM_START, std::string(GUEST_PROGRAM_DIR) + "/recursion/plain/PROGRAM.BIN");
        cpu.pc = PROGRAM_START;
        drop_translations();
    }
    void TearDown() override
    {
        clear_breakpoints();
        clear_watchpoints();
        watchpoints_changed();
        set_block_limit(0);
        set_instruction_counting(false);
        set_instructions_retired(0);
        clear_stop();
        ASSERT_TRUE(translator_reset());
        GuestMachine::TearDown();
    }

    // Forwards by whole runs of `blocks` blocks through the history.
    static void run_blocks(History& history, uint64_t blocks)
    {
        set_block_limit(blocks);
        EXPECT_EQ(StopReason::block_limit, history.run());
        set_block_limit(0);
    }

    static void expect_machine(const Snapshot& expected, const std::string& where)
    {
        EXPECT_EQ("", first_difference(expected, take_snapshot())) << where;
    }
};

TEST_P(HistoryTest, EachStepBackGivesTheMachineThatStepForwardsLeft)
{
    History history(HISTORY_DEFAULT_BUDGET, 997);
    run_blocks(history, 3000);
    std::vector<Snapshot> forwards = {take_snapshot()};
    for (int k = 0; k < 400; k++) {
        history.step();
        ASSERT_EQ(0, stop_flag) << "the program ended too soon";
        forwards.push_back(take_snapshot());
    }
    ASSERT_GT(history.checkpoints(), 3u);
    for (size_t k = forwards.size() - 1; k-- > 0 && !HasFailure();) {
        ASSERT_TRUE(history.step_back());
        expect_machine(forwards[k], "after " + std::to_string(forwards.size() - 1 - k) + " steps back");
    }
    // Forwards again from the past: the same steps, the same machines.
    for (size_t k = 1; k < forwards.size() && !HasFailure(); k++) {
        history.step();
        expect_machine(forwards[k], "stepping forwards again, step " + std::to_string(k));
    }
}

TEST_P(HistoryTest, RunBackStopsAtTheLastBreakpointHitBeforeNow)
{
    const Snapshot at_start = take_snapshot();
    History history(HISTORY_DEFAULT_BUDGET, 1500);
    run_blocks(history, 500);
    struct Seen {
        uint64_t count;
        CpuContext cpu;
    };
    std::vector<Seen> seen;
    for (int k = 0; k < 6000; k++) {
        seen.push_back({retired_instructions, cpu});
        history.step();
    }
    const Snapshot now = take_snapshot();
    const uint32_t address = seen[2500].cpu.pc;
    ASSERT_TRUE(add_breakpoint(address));
    std::vector<const Seen*> hits;
    for (const Seen& point : seen) {
        if (point.cpu.pc == address) {
            hits.push_back(&point);
        }
    }
    ASSERT_GE(hits.size(), 1u);
    for (size_t h = hits.size(); h-- > 0;) {
        const BackStop stop = history.run_back();
        ASSERT_EQ(BackStop::Kind::breakpoint, stop.kind) << "hit " << h;
        EXPECT_EQ(hits[h]->count, retired_instructions) << "hit " << h;
        EXPECT_EQ(0, std::memcmp(&hits[h]->cpu, &cpu, sizeof cpu)) << "the registers at hit " << h;
    }
    clear_breakpoints();
    EXPECT_EQ(BackStop::Kind::begin, history.run_back().kind);
    EXPECT_EQ(history.first(), retired_instructions);
    expect_machine(at_start, "back at the start");
    // And forwards to where it was.
    set_instruction_limit(now.instructions_retired);
    EXPECT_EQ(StopReason::instruction_limit, history.run());
    set_instruction_limit(0);
    expect_machine(now, "forwards again to where the runs back started");
}

TEST_P(HistoryTest, RunBackStopsBeforeTheLastStoreToAWatchedWord)
{
    History history(HISTORY_DEFAULT_BUDGET, 2000);
    run_blocks(history, 800);
    // The stack as each step leaves it: the last step that changed a word names the word and
    // the machine to stop at.
    const uint32_t stack_page = cpu.r[15] & ~0xFFFu;
    auto stack_words = [&] {
        std::vector<uint32_t> words(4096 / 4);
        for (uint32_t i = 0; i < words.size(); i++) {
            words[i] = read32(stack_page + 4 * i);
        }
        return words;
    };
    uint64_t count_before_store = 0;
    uint32_t watched = 0;
    uint32_t old_value = 0;
    std::vector<uint32_t> words = stack_words();
    for (int k = 0; k < 4000; k++) {
        const uint64_t before = retired_instructions;
        history.step();
        const std::vector<uint32_t> after = stack_words();
        for (uint32_t i = 0; i < words.size(); i++) {
            if (after[i] != words[i]) {
                count_before_store = before;
                watched = stack_page + 4 * i;
                old_value = words[i];
            }
        }
        words = after;
    }
    ASSERT_NE(0u, watched) << "no step stored to the stack";
    ASSERT_TRUE(add_watchpoint(watched, 4, WatchKind::write));
    watchpoints_changed();
    const BackStop stop = history.run_back();
    ASSERT_EQ(BackStop::Kind::watchpoint, stop.kind);
    EXPECT_EQ(watched, stop.watch.address);
    EXPECT_EQ(count_before_store, retired_instructions);
    EXPECT_EQ(old_value, read32(watched)) << "the store has not happened yet";
}

TEST_P(HistoryTest, TheBudgetDropsTheOldestCheckpoints)
{
    constexpr size_t BUDGET = 256 << 10;
    History history(BUDGET, 500);
    run_blocks(history, 20000);
    EXPECT_LE(history.bytes(), BUDGET);
    EXPECT_GT(history.first(), 0u) << "nothing was dropped";
    // Back to the first point kept, and no further.
    const uint64_t first = history.first();
    while (retired_instructions > first + 3) {
        ASSERT_TRUE(history.run_back().kind == BackStop::Kind::begin);
    }
    EXPECT_EQ(first, retired_instructions);
    EXPECT_FALSE(history.step_back());
    EXPECT_EQ(first, retired_instructions);
}

// The same state run for the same count on either backend, whole or cut after every few
// instructions, gives the same machine.
TEST_P(HistoryTest, RunsStoppedAfterTheSameCountLeaveTheSameMachine)
{
    set_block_limit(2000);
    core_run();
    set_block_limit(0);
    const Snapshot start = take_snapshot();
    for (const uint64_t more : {uint64_t{1}, uint64_t{2}, uint64_t{777}, uint64_t{123457}}) {
        std::vector<Snapshot> ends;
        for (const TranslatorBackend backend : {TranslatorBackend::portable, TranslatorBackend::x86_64}) {
            for (const uint32_t cut : {0u, 1u, 3u}) {
                ASSERT_TRUE(set_translator_backend(backend));
                set_instruction_counting(true);
                set_block_instruction_limit(cut);
                restore_snapshot(start);
                drop_translations();
                EXPECT_EQ(StopReason::instruction_limit, run_to_instruction(start.instructions_retired + more));
                ends.push_back(take_snapshot());
                if (ends.size() > 1) {
                    EXPECT_EQ("", first_difference(ends.front(), ends.back()))
                        << more << " instructions on " << backend_name(backend) << ", blocks cut after " << cut;
                }
            }
        }
        EXPECT_LE(ends.front().instructions_retired - start.instructions_retired - more, 1u);
    }
    set_block_instruction_limit(0);
}

std::vector<TranslatorBackend> backends()
{
#if TALVO_X86_64
    return {TranslatorBackend::x86_64, TranslatorBackend::portable};
#else
    return {TranslatorBackend::portable};
#endif
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryTest, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<TranslatorBackend>& info) { return backend_name(info.param); });

}  // namespace

}  // namespace talvo
