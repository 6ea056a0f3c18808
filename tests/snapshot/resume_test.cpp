// --save-state and --load-state as a user runs them, on the guest test programs: a run saved
// after N blocks and resumed from the file ends with exactly the machine of the run never
// stopped, on each backend and across them, wherever N falls (in a loop, inside a call, at the
// first block, just before the end).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <tuple>

#include "run_talvo.h"
#include "scratch_dir.h"
#include "snapshot/state_file.h"

namespace talvo {

namespace {

const std::string illegal_stop = "Error: Illegal Opcode\n";  // where each program's start code stops
const std::string block_limit = "talvo: block limit reached\n";
constexpr uint64_t SAFETY_LIMIT = 500000000;

std::string elf_of(const std::string& program) { return std::string(GUEST_PROGRAM_DIR) + "/" + program + "/program.elf"; }

std::vector<std::string> with_backend(std::vector<std::string> args, bool portable)
{
    args.insert(args.begin(), "--headless");
    if (portable) args.insert(args.begin(), "--portable");
    return args;
}

Snapshot state_in(const std::string& path)
{
    Snapshot state;
    std::string fault;
    EXPECT_TRUE(load_state_file(path, &state, &fault)) << path << ": " << fault;
    return state;
}

// Blocks the program runs from boot to its stop, found by halving: a run given more blocks than
// it takes ends at its stop, not at the limit. Counted once per program.
uint64_t total_blocks(const std::string& program)
{
    static std::map<std::string, uint64_t> known;
    if (auto it = known.find(program); it != known.end()) {
        return it->second;
    }
    ScratchDir dir;
    auto ends_at_limit = [&](uint64_t blocks) {
        const TalvoRun run = run_talvo({"--headless", "--max-blocks", std::to_string(blocks), elf_of(program)}, dir.path(""));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.err == block_limit;
    };
    uint64_t high = 1024;
    while (ends_at_limit(high)) {
        high *= 2;
        if (high > SAFETY_LIMIT) {
            ADD_FAILURE() << program << " does not stop";
            return 0;
        }
    }
    uint64_t low = 1;  // the least count that reaches the stop lies in [low, high]
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (ends_at_limit(middle)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return known[program] = low;
}

// The function that holds an address, from the program's symbols (sh4-linux-gnu-nm).
std::string function_at(const std::string& elf, uint32_t address)
{
    std::FILE* pipe = ::popen(("sh4-linux-gnu-nm -n --defined-only '" + elf + "'").c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string function;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string value, type, name;
        fields >> std::hex >> value >> type >> name;
        if ((type == "t" || type == "T") && std::stoul(value, nullptr, 16) <= ((address & 0x1FFFFFFF) | 0x80000000)) {
            function = name;
        }
    }
    ::pclose(pipe);
    return function;
}

using Case = std::tuple<std::string, bool, bool>;  // program, saved on portable, resumed on portable

class SaveAndResume : public ::testing::TestWithParam<Case> {};

TEST_P(SaveAndResume, EndsWithTheMachineOfTheRunNeverStopped)
{
    const auto& [program, save_portable, resume_portable] = GetParam();
    const std::string elf = elf_of(program);
    const uint64_t total = total_blocks(program);
    ASSERT_GT(total, 1000u);
    ScratchDir dir;

    const TalvoRun straight = run_talvo(
        with_backend({"--max-blocks", std::to_string(SAFETY_LIMIT), "--save-state", "straight.state", elf}, resume_portable),
        dir.path(""));
    ASSERT_EQ(straight.exit_code, 0);
    ASSERT_EQ(straight.err, illegal_stop);
    const Snapshot expected = state_in(dir.path("straight.state"));

    for (const uint64_t blocks : {uint64_t{1}, total / 3, total / 2 + 1, total - 1}) {
        const TalvoRun saved = run_talvo(
            with_backend({"--max-blocks", std::to_string(blocks), "--save-state", "saved.state", elf}, save_portable),
            dir.path(""));
        ASSERT_EQ(saved.exit_code, 0);
        ASSERT_EQ(saved.err, block_limit);
        const Snapshot middle = state_in(dir.path("saved.state"));
        const std::string function = function_at(elf, middle.cpu.pc);
        SCOPED_TRACE(testing::Message() << "saved after " << blocks << " of " << total << " blocks, in " << function);
        if (program == "recursion" && blocks == total / 2 + 1) {
            EXPECT_NE(function, "main") << "this point is meant to lie inside a call";
        }

        const TalvoRun resumed = run_talvo(
            with_backend({"--max-blocks", std::to_string(SAFETY_LIMIT), "--load-state", "saved.state", "--save-state",
                          "resumed.state"},
                         resume_portable),
            dir.path(""));
        EXPECT_EQ(resumed.exit_code, 0);
        EXPECT_EQ(resumed.err, illegal_stop);
        EXPECT_EQ(first_difference(expected, state_in(dir.path("resumed.state"))), "");
    }
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (const char* program : {"recursion", "sort", "strings", "float"}) {
        for (bool save_portable : {false, true}) {
            for (bool resume_portable : {false, true}) {
                cases.emplace_back(program, save_portable, resume_portable);
            }
        }
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    return std::get<0>(info.param) + (std::get<1>(info.param) ? "_portable" : "_x86_64") + "_to" +
           (std::get<2>(info.param) ? "_portable" : "_x86_64");
}

INSTANTIATE_TEST_SUITE_P(Programs, SaveAndResume, ::testing::ValuesIn(all_cases()), case_name);

// A run cut into five pieces, each loaded from the state the last one saved, on alternating
// backends: every piece starts exactly where the last stopped, so the states after 1, 2, 3 and
// 4 pieces are those of single runs of that many blocks, and the last piece ends as the run
// never cut.
TEST(SaveAndResumeInPieces, EveryPieceGoesOnExactlyWhereTheLastStopped)
{
    const std::string elf = elf_of("recursion");
    const uint64_t total = total_blocks("recursion");
    const uint64_t piece = total / 5;
    ScratchDir dir;
    std::vector<std::string> source = {elf};
    for (int n = 1; n <= 5; n++) {
        SCOPED_TRACE(testing::Message() << "piece " << n);
        const bool last = n == 5;
        std::vector<std::string> args = {"--max-blocks", std::to_string(last ? SAFETY_LIMIT : piece), "--save-state",
                                         "piece.state"};
        args.insert(args.end(), source.begin(), source.end());
        const TalvoRun run = run_talvo(with_backend(args, n % 2 == 0), dir.path(""));
        ASSERT_EQ(run.exit_code, 0);
        ASSERT_EQ(run.err, last ? illegal_stop : block_limit);

        const uint64_t blocks = last ? SAFETY_LIMIT : piece * static_cast<uint64_t>(n);
        const TalvoRun whole = run_talvo(
            with_backend({"--max-blocks", std::to_string(blocks), "--save-state", "whole.state", elf}, false), dir.path(""));
        ASSERT_EQ(whole.exit_code, 0);
        EXPECT_EQ(first_difference(state_in(dir.path("whole.state")), state_in(dir.path("piece.state"))), "");
        std::rename(dir.path("piece.state").c_str(), dir.path("from.state").c_str());
        source = {"--load-state", "from.state"};
    }
}

}  // namespace

}  // namespace talvo
