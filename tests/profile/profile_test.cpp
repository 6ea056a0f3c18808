// The guest profile as callgrind's own reader shows it: guest programs of known costs run on both
// backends with profiling, their callgrind files read by callgrind_annotate, flat and as a caller
// tree with inclusive costs; costs by source line against costs by function; returns that match no
// call; and --profile as a user gives it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "profile/guest_profile.h"
#include "profile/program_symbols.h"
#include "remote/gdb_stub.h"
#include "remote/monitor_commands.h"
#include "run_talvo.h"
#include "scratch_dir.h"
#include "shell/boot_state.h"
#include "shell/loader.h"
#include "shell/profile_run.h"
#include "translator/breakpoints.h"
#include "support/guest_machine.h"
#include "support/stop_reason_print.h"
#include "translator/translator.h"

namespace talvo {

namespace {

std::string program_path(const std::string& name) { return std::string(PROFILE_PROGRAM_DIR) + "/" + name + "/program.elf"; }

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

uint64_t number(std::string text)
{
    std::erase(text, ',');
    return std::stoull(text);
}

// What callgrind_annotate prints of a profile.
struct Annotated {
    std::map<std::string, uint64_t> functions;  // by function name: its cost as printed
    uint64_t total = 0;
    std::string text;
    std::string warnings;
};

// "<cost> (<percent>)  <file>:<function> [<object>]": the function's line of the flat list, or
// its own line ("*") in a caller tree.
Annotated annotate(const std::string& file, const std::vector<std::string>& options)
{
    std::vector<std::string> args = options;
    args.push_back(file);
    const TalvoRun run = run_talvo_program(CALLGRIND_ANNOTATE, args, std::filesystem::path(file).parent_path().string());
    Annotated result;
    result.text = run.out;
    result.warnings = run.err;
    EXPECT_EQ(0, run.exit_code) << run.err;
    const std::regex own(R"(^\s*([\d,]+) \([ \d.]+%\)\s+(\* )?\s*[^ ]*:([^ :]+) \[)");
    const std::regex totals(R"(^\s*([\d,]+) \([ \d.]+%\)\s+PROGRAM TOTALS)");
    std::istringstream lines(run.out);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, totals)) {
            result.total = number(match[1]);
        } else if (line.find(" < ") == std::string::npos && std::regex_search(line, match, own)) {
            result.functions[match[3]] = number(match[1]);
        }
    }
    return result;
}

// In a caller tree: "<cost> (<percent>)  < <file>:<caller> (<n>x) [" above the callee's line.
struct CallerLine {
    uint64_t cost;
    uint64_t calls;
};
std::map<std::pair<std::string, std::string>, CallerLine> callers(const std::string& tree)
{
    std::map<std::pair<std::string, std::string>, CallerLine> found;
    const std::regex caller(R"(^\s*([\d,]+) \([ \d.]+%\)\s+<\s+[^ ]*:([^ :]+) \(([\d,]+)x\) \[)");
    const std::regex own(R"(^\s*[\d,]+ \([ \d.]+%\)\s+\*\s+[^ ]*:([^ :]+) \[)");
    std::vector<std::pair<std::string, CallerLine>> pending;
    std::istringstream lines(tree);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, caller)) {
            pending.push_back({match[2], {number(match[1]), number(match[3])}});
        } else if (std::regex_search(line, match, own)) {
            for (const auto& [name, cost] : pending) {
                found[{name, match[1]}] = cost;
            }
            pending.clear();
        } else if (line.find_first_not_of(' ') == std::string::npos) {
            pending.clear();
        }
    }
    return found;
}

struct Backend {
    TranslatorBackend backend;
    const char* name;
};

class GuestProfileTest : public GuestMachine, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override
    {
        GuestMachine::SetUp();
        ASSERT_TRUE(translator_reset());
        ASSERT_TRUE(set_translator_backend(GetParam().backend));
    }
    void TearDown() override
    {
        profile_.stop();
        set_instruction_counting(false);
        GuestMachine::TearDown();
    }

    // Boots the ELF, runs it with profiling to the start code's stop, writes the profile.
    std::string run_profiled(const std::string& name)
    {
        const std::string elf = program_path(name);
        uint32_t entry = 0;
        EXPECT_EQ("", load_elf_executable(elf, &entry));
        write_elf_boot_state(entry);
        std::string error;
        EXPECT_TRUE(profile_.start(elf, true, cpu.pc, &error)) << error;
        set_instructions_retired(0);
        EXPECT_EQ(StopReason::illegal_instruction, core_run()) << "the run ends at the start code's stop";
        const std::string file = dir_.path(name + ".callgrind");
        std::string fault;
        EXPECT_TRUE(profile_.save(file, &fault)) << fault;
        return file;
    }

    GuestProfile profile_;
    ScratchDir dir_;
};

// count_loop(n) retires 3n + 3: caller_a calls it 5 times with n = 10 (165), caller_b 3 times with
// n = 20 (189). caller_a's own instructions are 30, caller_b's 21, main's 9.
TEST_P(GuestProfileTest, CallgrindAnnotateShowsExactSelfCostsCallsAndInclusiveCosts)
{
    const std::string file = run_profiled("calls");
    Annotated flat = annotate(file, {"--threshold=100"});
    EXPECT_EQ(retired_instructions, flat.total) << "the profile holds every retired instruction";
    EXPECT_EQ(354u, flat.functions["count_loop"]) << flat.text;
    EXPECT_EQ(30u, flat.functions["caller_a"]) << flat.text;
    EXPECT_EQ(21u, flat.functions["caller_b"]) << flat.text;
    EXPECT_EQ(9u, flat.functions["main"]) << flat.text;
    EXPECT_EQ("", flat.warnings);

    Annotated tree = annotate(file, {"--threshold=100", "--tree=caller", "--inclusive=yes"});
    EXPECT_EQ(354u, tree.functions["count_loop"]) << tree.text;
    EXPECT_EQ(195u, tree.functions["caller_a"]) << tree.text;
    EXPECT_EQ(210u, tree.functions["caller_b"]) << tree.text;
    EXPECT_EQ(414u, tree.functions["main"]) << tree.text;
    const auto edges = callers(tree.text);
    const auto edge = [&](const std::string& from, const std::string& to) {
        const auto found = edges.find({from, to});
        return found == edges.end() ? CallerLine{0, 0} : found->second;
    };
    EXPECT_EQ(5u, edge("caller_a", "count_loop").calls) << tree.text;
    EXPECT_EQ(165u, edge("caller_a", "count_loop").cost) << tree.text;
    EXPECT_EQ(3u, edge("caller_b", "count_loop").calls) << tree.text;
    EXPECT_EQ(189u, edge("caller_b", "count_loop").cost) << tree.text;
    EXPECT_EQ(1u, edge("main", "caller_a").calls) << tree.text;
    EXPECT_EQ(195u, edge("main", "caller_a").cost) << tree.text;
    EXPECT_EQ(1u, edge("main", "caller_b").calls) << tree.text;
    EXPECT_EQ(210u, edge("main", "caller_b").cost) << tree.text;
}

// Per source file, what callgrind_annotate puts beside the lines adds up to the costs of the file's
// functions.
TEST_P(GuestProfileTest, CostsBySourceLineSumToTheFunctionsCosts)
{
    const std::string file = run_profiled("lines");
    const Annotated annotated = annotate(file, {"--threshold=100", "--auto=yes", "--context=1000"});
    EXPECT_EQ(retired_instructions, annotated.total);
    for (const std::string source : {"lines_main.c", "lines_math.c", "lines_text.c"}) {
        // The functions of the file, from the flat list: "<cost> (..)  <path>/<source>:<function> [".
        uint64_t functions = 0;
        const std::regex own(R"(^\s*([\d,]+) \([ \d.]+%\)\s+\S*/)" + source + R"(:\S+ \[)");
        std::istringstream lines(annotated.text);
        std::string line;
        std::smatch match;
        bool in_source = false;
        uint64_t by_line = 0;
        while (std::getline(lines, line)) {
            if (std::regex_search(line, match, own)) {
                functions += number(match[1]);
            }
            if (line.rfind("-- Auto-annotated source:", 0) == 0) {
                in_source = line.find("/" + source) != std::string::npos;
                continue;
            }
            // The summary after the last file ("events annotated") is no line of it.
            if (line.find("events annotated") != std::string::npos) {
                in_source = false;
            }
            // An annotated line: its cost, then the source text; a call's line ("=> callee") holds
            // the callee's costs.
            static const std::regex cost_line(R"(^\s*([\d,]+) \([ \d.]+%\)  )");
            if (in_source && line.find("=> ") == std::string::npos && std::regex_search(line, match, cost_line)) {
                by_line += number(match[1]);
            }
        }
        EXPECT_NE(0u, functions) << source << "\n" << annotated.text;
        EXPECT_EQ(functions, by_line) << source << "\n" << annotated.text;
    }
}

// recurse goes 20000 deep, past the profile's call stack; tail_entry jumps to tail_target, which
// returns for it; rewrite_pr returns into main somewhere else than after its call. The file reads
// without a warning and holds every instruction, and the calls that did return are right.
TEST_P(GuestProfileTest, ReturnsThatMatchNoCallKeepTheFileValidAndItsTotalExact)
{
    const std::string file = run_profiled("edges");
    Annotated flat = annotate(file, {"--threshold=100"});
    EXPECT_EQ("", flat.warnings);
    EXPECT_EQ(retired_instructions, flat.total);
    EXPECT_EQ(8u * 20000 + 4, flat.functions["recurse"]) << flat.text;
    EXPECT_EQ(3u, flat.functions["tail_entry"]) << flat.text;
    EXPECT_EQ(3u, flat.functions["tail_target"]) << flat.text;
    EXPECT_EQ(4u, flat.functions["rewrite_pr"]) << flat.text;

    Annotated tree = annotate(file, {"--threshold=100", "--tree=caller", "--inclusive=yes"});
    EXPECT_EQ("", tree.warnings);
    const auto edges = callers(tree.text);
    const auto tail = edges.find({"main", "tail_entry"});
    ASSERT_NE(tail, edges.end()) << tree.text;
    EXPECT_EQ(1u, tail->second.calls);
    EXPECT_EQ(6u, tail->second.cost) << "the tail call's callee returned for it";
    const auto deep = edges.find({"recurse", "recurse"});
    ASSERT_NE(deep, edges.end()) << tree.text;
    EXPECT_EQ(20000u, deep->second.calls) << "every recursive call is counted once, the oldest ended early";
}

std::string hex_of(const std::string& text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
        out.push_back(digits[static_cast<uint8_t>(c) & 15]);
    }
    return out;
}

std::string monitor(GdbStub& stub, const std::string& command)
{
    const std::optional<std::string> reply = stub.handle("qRcmd," + hex_of(command));
    EXPECT_TRUE(reply.has_value());
    std::string text;
    for (size_t i = 0; reply && i + 1 < reply->size(); i += 2) {
        text.push_back(static_cast<char>(std::stoi(reply->substr(i, 2), nullptr, 16)));
    }
    return text;
}

// --profile as start-up arms it, with the remote debugger's monitor: stopped where caller_b
// starts, `monitor profile reset`; at the end, `monitor profile save FILE` holds only what ran
// since: caller_b's call of count_loop and none of caller_a's, its total the instructions since.
TEST_P(GuestProfileTest, MonitorProfileResetAndSaveBoundTheProfileToAStretch)
{
    const std::string elf = program_path("calls");
    std::string error;
    ASSERT_TRUE(prepare_profile(dir_.path("at end.callgrind"), &error)) << error;
    uint32_t entry = 0;
    ASSERT_EQ("", load_elf_executable(elf, &entry));
    write_elf_boot_state(entry);
    ASSERT_TRUE(arm_profile(elf, true, &error)) << error;
    ProgramSymbols symbols;
    ASSERT_TRUE(symbols.load(elf, &error));
    const uint32_t caller_b = symbols.function_named("caller_b")->address;

    GdbStub stub;
    EXPECT_NE(std::string::npos, monitor(stub, "help").find("monitor profile save FILE"));
    EXPECT_EQ("monitor profile save needs a file name\n", monitor(stub, "profile save"));
    add_breakpoint(caller_b);
    ASSERT_EQ(StopReason::breakpoint, core_run());
    EXPECT_EQ("the profile counts from here\n", monitor(stub, "profile reset"));
    const uint64_t reset_at = retired_instructions;
    remove_breakpoint(caller_b);
    EXPECT_EQ(StopReason::illegal_instruction, core_run());

    const std::string file = dir_.path("stretch é.callgrind");
    const std::string said = monitor(stub, "profile save " + file);
    EXPECT_EQ(std::to_string(retired_instructions - reset_at) + " instructions in the profile, written to " + file + "\n", said);
    Annotated tree = annotate(file, {"--threshold=100", "--tree=caller", "--inclusive=yes"});
    EXPECT_EQ(retired_instructions - reset_at, tree.total);
    EXPECT_EQ(189u, tree.functions["count_loop"]) << tree.text;
    EXPECT_EQ(210u, tree.functions["caller_b"]) << tree.text;
    EXPECT_EQ(0u, tree.functions.count("caller_a")) << tree.text;
    const auto edges = callers(tree.text);
    ASSERT_EQ(1u, edges.count({"main", "caller_b"})) << tree.text;
    EXPECT_EQ(210u, edges.at({"main", "caller_b"}).cost) << "the call open at the reset counts from there";

    const std::string directory = dir_.path("");
    EXPECT_TRUE(monitor(stub, "profile save " + directory).starts_with("cannot write the profile " + directory + ": "));
    remove_monitor_command("profile");
}

INSTANTIATE_TEST_SUITE_P(Profile, GuestProfileTest,
                         ::testing::Values(
#if TALVO_X86_64
                             Backend{TranslatorBackend::x86_64, "x86_64"},
#endif
                             Backend{TranslatorBackend::portable, "portable"}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// As a user gives it: the same file from both backends, the monitor's help, and a path that cannot
// be written refused before the run.
TEST(ProfileOption, BothBackendsWriteTheSameProfileAndABadPathIsRefusedFirst)
{
    ScratchDir dir;
    const std::string elf = program_path("calls");
    const TalvoRun x64 = run_talvo({"--headless", "--profile", dir.path("x64.callgrind"), elf}, dir.path(""));
    const TalvoRun portable = run_talvo({"--headless", "--portable", "--profile", dir.path("portable.callgrind"), elf}, dir.path(""));
    EXPECT_EQ(0, x64.exit_code) << x64.err;
    EXPECT_EQ(0, portable.exit_code) << portable.err;
    const std::string profile = read_text(dir.path("x64.callgrind"));
    EXPECT_NE(std::string::npos, profile.find("events: Ir\n"));
    EXPECT_EQ(profile, read_text(dir.path("portable.callgrind")));

    std::filesystem::create_directory(dir.path("a directory"));
    const TalvoRun refused = run_talvo({"--headless", "--profile", dir.path("a directory"), elf}, dir.path(""));
    EXPECT_EQ(2, refused.exit_code);
    EXPECT_NE(std::string::npos, refused.err.find("cannot write the profile " + dir.path("a directory") + ": it is a directory"))
        << refused.err;
    const TalvoRun nowhere = run_talvo({"--headless", "--profile", dir.path("missing/p.callgrind"), elf}, dir.path(""));
    EXPECT_EQ(2, nowhere.exit_code);
    EXPECT_NE(std::string::npos, nowhere.err.find("No such file or directory")) << nowhere.err;
}


// A program booted from an IP.BIN has no symbols: each call target starts a function named by its
// address, up to the next one, so the known costs show under the addresses of the ELF's symbols.
TEST(ProfileOption, AnIpBinProgramGetsAFunctionPerCallTarget)
{
    ScratchDir dir;
    const TalvoRun run = run_talvo({"--headless", "--profile", dir.path("ip.callgrind"),
                                    std::string(PROFILE_PROGRAM_DIR) + "/calls/IP.BIN"}, dir.path(""));
    EXPECT_EQ(0, run.exit_code) << run.err;
    ProgramSymbols symbols;
    std::string error;
    ASSERT_TRUE(symbols.load(program_path("calls"), &error)) << error;
    const auto name_of = [&](const char* function) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", symbols.function_named(function)->address);
        return std::string(text);
    };
    Annotated tree = annotate(dir.path("ip.callgrind"), {"--threshold=100", "--tree=caller", "--inclusive=yes"});
    EXPECT_EQ(0u, tree.functions.count("count_loop")) << tree.text;
    EXPECT_EQ(354u, tree.functions[name_of("count_loop")]) << tree.text;
    EXPECT_EQ(195u, tree.functions[name_of("caller_a")]) << tree.text;
    EXPECT_EQ(210u, tree.functions[name_of("caller_b")]) << tree.text;
    EXPECT_EQ(414u, tree.functions[name_of("main")]) << tree.text;
    const auto edges = callers(tree.text);
    const auto edge = edges.find({name_of("caller_a"), name_of("count_loop")});
    ASSERT_NE(edge, edges.end()) << tree.text;
    EXPECT_EQ(5u, edge->second.calls);
    EXPECT_EQ(165u, edge->second.cost);
}

#ifdef GDB_MULTIARCH
// Waits for Talvo's line naming the port it listens on; 0 when it did not come.
int wait_for_port(const std::string& stderr_path)
{
    const std::regex waiting(R"(talvo: waiting for a debugger on 127\.0\.0\.1:([0-9]+)\n)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        const std::string text = read_text(stderr_path);
        if (std::regex_search(text, match, waiting)) {
            return std::stoi(match[1]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
#endif

// The real client: `talvo --gdb 0 --profile` stopped by GDB where caller_b starts, `monitor
// profile reset` there, and at the end `monitor profile save`: the stretch holds caller_b's calls
// and none of caller_a's, and so does the file written as the run ends.
TEST(ProfileOption, GdbMonitorCommandsBoundTheProfile)
{
#ifndef GDB_MULTIARCH
    GTEST_SKIP() << "gdb-multiarch is missing (scripts/deps installs it)";
#else
    ScratchDir dir;
    const std::string elf = program_path("calls");
    TalvoRun talvo{};
    std::thread run([&] { talvo = run_talvo({"--gdb", "0", "--headless", "--profile", dir.path("end.callgrind"), elf}, dir.path("")); });
    const int port = wait_for_port(dir.path("talvo.stderr"));
    std::string said;
    if (port != 0) {
        const std::string stretch = dir.path("stretch.callgrind");
        const ScratchDir gdb_dir;
        const TalvoRun gdb = run_talvo_program(
            GDB_MULTIARCH,
            {"-batch", "-nx", elf, "-ex", "set architecture sh4", "-ex", "target remote :" + std::to_string(port), "-ex",
             "break *caller_b", "-ex", "continue", "-ex", "monitor profile reset", "-ex", "delete", "-ex", "continue", "-ex",
             "monitor profile save " + stretch, "-ex", "kill"},
            gdb_dir.path(""));
        said = gdb.out + gdb.err;
    }
    run.join();
    ASSERT_NE(0, port) << read_text(dir.path("talvo.stderr"));
    EXPECT_EQ(0, talvo.exit_code) << talvo.err;
    EXPECT_NE(std::string::npos, said.find("the profile counts from here")) << said;
    EXPECT_NE(std::string::npos, said.find("instructions in the profile, written to " + dir.path("stretch.callgrind"))) << said;
    for (const std::string name : {"stretch.callgrind", "end.callgrind"}) {
        Annotated tree = annotate(dir.path(name), {"--threshold=100", "--tree=caller", "--inclusive=yes"});
        EXPECT_EQ(189u, tree.functions["count_loop"]) << name << "\n" << tree.text;
        EXPECT_EQ(210u, tree.functions["caller_b"]) << name << "\n" << tree.text;
        EXPECT_EQ(0u, tree.functions.count("caller_a")) << name << "\n" << tree.text;
    }
#endif
}

}  // namespace

}  // namespace talvo
