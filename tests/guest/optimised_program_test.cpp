// The guest C test programs built with optimisation (-O1, -O2, -O3, -Os), the code users run and the
// code that stresses the translator most. The cross compiler is not sound there (it deletes some
// tests of T; see guest/guest_program.cmake), so these builds are not compared with the host
// build; instead
// - every engine (interpreter tree, portable backend, x86-64 backend) must leave the same registers,
//   the same report lines and message boxes and the same memory, Program RAM compared byte by
//   byte (the result area, the data, the stack);
// - where qemu-sh4 is installed, the same code built as a Linux program must write the same result
//   under it, so that a fault all our engines share is caught too.
// The -O0 builds are compared with the host build instead (tests/guest/guest_program_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>

#include "memory/memory_map.h"
#include "translator/translator.h"
#include "result_area.h"
#include "run_talvo.h"
#include "scratch_dir.h"
#include "translator_machine.h"

namespace talvo {

namespace {

constexpr uint32_t PROGRAM_ADDRESS = 0x8C010000;  // where the start code is linked
// Beyond what any of the programs runs when it ends (each ends within 40 million blocks).
constexpr uint64_t MAX_BLOCKS = 100000000;
// How far the engines are compared on a program that does not end.
constexpr uint64_t STUCK_BLOCKS = 2000000;
// qemu-sh4 runs each program in well under a second; one still running after this does not end.
constexpr int QEMU_SECONDS = 4;

using Case = std::tuple<std::string, std::string>;  // program, optimisation level ("O2")

std::string case_label(const Case& c) { return std::get<0>(c) + " -" + std::get<1>(c); }

std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An engine's run: its state as the translator tests capture it, and Program RAM itself, so that a
// difference can be named to the byte.
struct EngineRun {
    Engine engine;
    MachineState state;
    std::vector<uint8_t> ram;
};

std::vector<uint8_t> result_area_in(const std::vector<uint8_t>& ram)
{
    const size_t offset = RESULT_ADDRESS & (RAM_SIZE - 1);
    return {ram.begin() + offset, ram.begin() + offset + RESULT_SIZE};
}

// The first byte of Program RAM where two runs part, and the first line of their results.
std::string first_ram_difference(const EngineRun& expected, const EngineRun& actual)
{
    const auto parted = std::mismatch(expected.ram.begin(), expected.ram.end(), actual.ram.begin());
    if (parted.first == expected.ram.end()) {
        return "";
    }
    const size_t offset = static_cast<size_t>(parted.first - expected.ram.begin());
    char text[160];
    std::snprintf(text, sizeof text, "Program RAM first differs at %08X: %s wrote %02X, %s %02X",
                  static_cast<unsigned>(0x8C000000 + offset), engine_name(expected.engine).c_str(), *parted.first,
                  engine_name(actual.engine).c_str(), *parted.second);
    std::string message = text;
    const std::vector<uint8_t> a = result_area_in(expected.ram);
    const std::vector<uint8_t> b = result_area_in(actual.ram);
    if (a != b) {
        message += "; result " + first_difference(text_of(a), text_of(b), engine_name(expected.engine), engine_name(actual.engine));
    }
    return message;
}

// The path of a program on PATH, or "" when it is not installed.
std::string program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path == nullptr ? "" : path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate.string();
        }
    }
    return "";
}

// Cases whose optimised code divides by zero: the compiler's fault deletes the tests of the divisor.
// qemu-sh4's DIV1 with a zero divisor does not give the SH-4's result, so their results cannot be
// compared with it.
const Case division_by_zero[] = {{"integer", "O1"}, {"integer", "O2"}, {"integer", "O3"}, {"integer", "Os"}};

bool divides_by_zero(const Case& c)
{
    return std::find(std::begin(division_by_zero), std::end(division_by_zero), c) != std::end(division_by_zero);
}

class CompiledProgram : public TranslatorMachine, public ::testing::WithParamInterface<Case> {
protected:
    // The program's image loaded at its address, the registers as after reset with PC at the start
    // code.
    static GuestProgram guest_program(const Case& c, uint64_t max_blocks)
    {
        GuestProgram program;
        program.code_address = PROGRAM_ADDRESS;
        const auto& [name, level] = c;
        const std::string image =
            std::string(GUEST_PROGRAM_DIR) + "/" + name + "-" + level + "/plain/PROGRAM.BIN";
        program.data.push_back({PROGRAM_ADDRESS, file_bytes(image)});
        EXPECT_FALSE(program.data[0].bytes.empty()) << "cannot read " << image;
        program.initial = cpu;
        program.initial.pc = PROGRAM_ADDRESS;
        program.max_blocks = max_blocks;
        return program;
    }

    static EngineRun run_on(const GuestProgram& program, Engine engine)
    {
        EngineRun run{engine, run_program(program, engine), {}};
        run.ram.assign(ram_buffer, ram_buffer + RAM_SIZE);
        return run;
    }

    // Whether the run reached the start code's stop after main returned.
    static bool finished(const EngineRun& run)
    {
        return run.state.stop_flag != 0 && word_at(result_area_in(run.ram), RESULT_DONE_AT) == RESULT_DONE;
    }

    // A finished run: the stop is the start code's, and the program wrote a result that fits.
    static void expect_finished(const EngineRun& run, const std::string& label)
    {
        const std::vector<uint8_t> area = result_area_in(run.ram);
        EXPECT_EQ(run.state.message_boxes, std::vector<std::string>{"Error: Illegal Opcode"})
            << label << ": the run must end at the start code's stop, after main";
        EXPECT_GT(word_at(area, RESULT_LENGTH_AT), 0u) << label << ": the program wrote nothing";
        EXPECT_EQ(word_at(area, RESULT_OVERFLOWED_AT), 0u) << label << ": the result overflowed its area";
    }
};

// Some optimised builds never end or stop early (the compiler's fault deletes loop tests): every
// engine must then leave the same machine after the same number of blocks.
TEST_P(CompiledProgram, EveryEngineLeavesTheSameMachine)
{
    const std::vector<Engine> engines = available_engines();
    GuestProgram program = guest_program(GetParam(), MAX_BLOCKS);
    if (HasFailure()) return;
    EngineRun reference = run_on(program, engines.back());
    std::string ending = "to its end";
    if (finished(reference)) {
        expect_finished(reference, case_label(GetParam()) + " on the " + engine_name(reference.engine));
    } else if (reference.state.stop_flag == 0) {
        program.max_blocks = STUCK_BLOCKS;
        reference = run_on(program, engines.back());
        ending = "for " + std::to_string(STUCK_BLOCKS) + " blocks (it does not end)";
    } else {
        ending = "to a stop before main returned";
    }
    // A program whose stack ran down over its own code runs what the stack wrote there on the
    // interpreter, while translated blocks stay as they were translated (translations of code the
    // guest writes over are kept, by design): only the backends can be compared.
    const bool overran_code = reference.state.cpu.r[15] < PROGRAM_ADDRESS + program.data[0].bytes.size();
    for (size_t i = 0; i + 1 < engines.size(); i++) {
        if (overran_code && engines[i] == Engine::interpreter) {
            continue;
        }
        const EngineRun run = run_on(program, engines[i]);
        const std::string label =
            case_label(GetParam()) + " run " + ending + ", " + engine_name(run.engine) + " against " + engine_name(reference.engine);
        expect_same_state(reference.state, run.state, label);
        EXPECT_EQ(first_ram_difference(reference, run), "") << label;
    }
#if TALVO_X86_64
    // The second tier forced on: every block a region at its first entry, and regions made from
    // blocks entered 50 times, whose shapes follow the counts.
    for (const uint32_t threshold : {1u, 50u}) {
        set_region_threshold(threshold);
        const EngineRun run = run_on(program, Engine::x86_64);
        const std::string label = case_label(GetParam()) + " run " + ending + ", regions from " +
                                  std::to_string(threshold) + " entries against " + engine_name(reference.engine);
        expect_same_state(reference.state, run.state, label);
        EXPECT_EQ(first_ram_difference(reference, run), "") << label;
        EXPECT_GT(translator_counts().regions_made, 0u) << label;
    }
    // Stopped by the block limit at counts that fall anywhere in the runs.
    for (const uint64_t blocks : {uint64_t{54321}, uint64_t{1234567}}) {
        GuestProgram stopped = program;
        stopped.max_blocks = std::min(blocks, program.max_blocks);
        set_region_threshold(0);
        const EngineRun portable = run_on(stopped, Engine::portable);
        set_region_threshold(50);
        const EngineRun run = run_on(stopped, Engine::x86_64);
        const std::string label = case_label(GetParam()) + " stopped after " + std::to_string(stopped.max_blocks) +
                                  " blocks, regions against the portable backend";
        expect_same_state(portable.state, run.state, label);
        EXPECT_EQ(first_ram_difference(portable, run), "") << label;
    }
    set_region_threshold(0);
#endif
    if (overran_code) {
        GTEST_SKIP() << "the interpreter tree is left out: the stack ran down over the program's code (R15 = "
                     << std::hex << reference.state.cpu.r[15] << ")";
    }
}

// qemu-sh4 runs the same C code, built at the same level as a static Linux program that writes its
// result area to standard output and exits with main's result.
class QemuPeer : public CompiledProgram {};

TEST_P(QemuPeer, WritesWhatQemuWrites)
{
    const auto& [name, level] = GetParam();
    const std::string qemu = program_on_path("qemu-sh4");
    const std::string timeout = program_on_path("timeout");
    if (qemu.empty() || timeout.empty()) {
        GTEST_SKIP() << (qemu.empty() ? "qemu-sh4 is not installed (scripts/deps installs it)" : "timeout (coreutils) is missing")
                     << ": optimised code is not compared with qemu-sh4";
    }
    ScratchDir dir;
    const TalvoRun peer = run_talvo_program(timeout, {std::to_string(QEMU_SECONDS), qemu,
                                            std::string(LINUX_PROGRAM_DIR) + "/" + name + "-" + level}, dir.path(""));
    const bool peer_finished = peer.exit_code >= 0 && peer.exit_code < 124;

    const GuestProgram program = guest_program(GetParam(), MAX_BLOCKS);
    if (HasFailure()) return;
    const EngineRun run = run_on(program, available_engines().back());
    const std::string label = case_label(GetParam()) + " on the " + engine_name(run.engine);
    if (!peer_finished && !finished(run)) {
        GTEST_SKIP() << case_label(GetParam()) << " ends under neither (qemu-sh4 "
                     << (peer.exit_code == 124 ? "still ran after " + std::to_string(QEMU_SECONDS) + " s"
                         : peer.exit_code < 0  ? std::string("was ended by a signal")
                                               : "exited with " + std::to_string(peer.exit_code))
                     << "): the compiler's fault, nothing to compare";
    }
    ASSERT_TRUE(peer_finished) << label << ": qemu-sh4 did not end normally (" << peer.exit_code << ") where Talvo did";
    ASSERT_TRUE(finished(run)) << label << ": the run did not reach the start code's stop where qemu-sh4 ended";
    expect_finished(run, label);
    const std::vector<uint8_t> area = result_area_in(run.ram);
    EXPECT_EQ(static_cast<uint32_t>(peer.exit_code), word_at(area, RESULT_EXIT_CODE_AT) & 0xFF) << label << ": main's result";
    if (peer.out != text_of(area)) {
        const std::string parted = first_difference(peer.out, text_of(area), "qemu-sh4", "Talvo");
        if (divides_by_zero(GetParam())) {
            GTEST_SKIP() << label << " divides by zero (the compiler deleted the tests of the divisor), where qemu-sh4's "
                         << "DIV1 is not the SH-4's (1/0 through libgcc's DIV1 loop: qemu-sh4 0x55555555, SH-4 0xFFFFFFFF): "
                         << parted;
        }
        ADD_FAILURE() << label << ": " << parted;
    }
}

// Every program at every level the build makes, and the dividing ones with the compiler's default
// division routines.
std::vector<Case> optimised_cases()
{
    std::vector<std::string> levels;
    std::istringstream level_list(GUEST_OPTIMISED_LEVELS);
    for (std::string level; std::getline(level_list, level, ',');) {
        levels.push_back(level);
    }
    std::vector<Case> cases;
    std::istringstream names(GUEST_TEST_PROGRAMS);
    for (std::string name; std::getline(names, name, ',');) {
        for (const std::string& level : levels) {
            cases.emplace_back(name, level);
        }
    }
    std::istringstream dividing(GUEST_TABLE_DIVISION_PROGRAMS);
    for (std::string name; std::getline(dividing, name, ',');) {
        cases.emplace_back(name, "O2table");
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    return std::get<0>(info.param) + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Programs, CompiledProgram, ::testing::ValuesIn(optimised_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Programs, QemuPeer, ::testing::ValuesIn(optimised_cases()), case_name);

}  // namespace

}  // namespace talvo
