// Real guest programs: each C program is built for the guest and for the host; every guest run
// (booted through IP.BIN with the program plain or scrambled, or as the linked ELF executable, on
// both translator backends) must leave exactly the result area that the host build writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>

#include "result_area.h"
#include "run_talvo.h"
#include "scratch_dir.h"

namespace talvo {

namespace {

enum class BootFile { scrambled, plain, elf };

using Case = std::tuple<std::string, BootFile, bool>;  // program, how it is booted, portable

class GuestProgram : public ::testing::TestWithParam<Case> {};

// The host build runs first and its result file becomes the reference; the guest's result area is
// then dumped from memory and compared with it byte for byte.
TEST_P(GuestProgram, MatchesTheHostBuild)
{
    const auto& [name, boot_file, portable] = GetParam();
    ScratchDir dir;

    const TalvoRun host = run_talvo_program(std::string(HOST_PROGRAM_DIR) + "/host_" + name, {dir.path("host.bin")}, dir.path(""));
    ASSERT_EQ(host.exit_code, 0) << host.err;
    const std::vector<uint8_t> expected = dir.read("host.bin");
    // The reference is checked before the guest runs, since an empty or overflowed one would make
    // the comparison worthless. The size comes first because the word reads below rely on it, and
    // ASSERT ends the test at the first failure.
    ASSERT_EQ(expected.size(), RESULT_SIZE);
    ASSERT_EQ(word_at(expected, 0), RESULT_DONE);
    ASSERT_EQ(word_at(expected, 12), 0u) << "the host result overflowed its area";
    ASSERT_GT(word_at(expected, 8), 0u) << "the program wrote nothing";

    // The block limit bounds a guest that never reaches its stop.
    std::vector<std::string> args = {"--headless", "--max-blocks", "500000000"};
    if (boot_file == BootFile::plain) args.push_back("--plain");
    if (portable) args.push_back("--portable");
    char dump[64];
    // Address and size are written in hex without a prefix. The file name is relative, and the
    // result is read back from the scratch directory that is handed to run_talvo.
    std::snprintf(dump, sizeof dump, "%X:%X:guest.bin", RESULT_ADDRESS, RESULT_SIZE);
    args.push_back("--dump");
    args.push_back(dump);
    // A plain boot needs both the --plain flag and its own IP.BIN; the scrambled and ELF files are
    // passed without a flag.
    const char* file = boot_file == BootFile::elf ? "/program.elf" : boot_file == BootFile::plain ? "/plain/IP.BIN" : "/IP.BIN";
    args.push_back(std::string(GUEST_PROGRAM_DIR) + "/" + name + file);
    const TalvoRun guest = run_talvo(args, dir.path(""));
    EXPECT_EQ(guest.exit_code, 0);
    // The whole error text is compared, so an extra message fails the test as well. The illegal
    // opcode is the normal end here, and the exit code is still 0.
    EXPECT_EQ(guest.err, "Error: Illegal Opcode\n") << "the run must end at the start code's stop, after main";

    const std::vector<uint8_t> actual = dir.read("guest.bin");
    ASSERT_EQ(actual.size(), RESULT_SIZE);
    EXPECT_EQ(word_at(actual, 0), RESULT_DONE) << "main did not return";
    // The byte comparison decides; the texts are only worked out on a mismatch, to show where the
    // two differ.
    if (actual != expected) {
        ADD_FAILURE() << first_difference(text_of(expected), text_of(actual), "host", "guest");
    }
}

// With --semihosting the same programs print what they report and end with main's result: the
// run ends at the exit call, before the start code's stop.
using PrintCase = std::tuple<std::string, bool>;  // program, portable

class GuestProgramPrinting : public ::testing::TestWithParam<PrintCase> {};

// Nothing is dumped here: the text held in the host's result area is compared with what the guest
// printed on standard output.
TEST_P(GuestProgramPrinting, PrintsWhatTheHostBuildReportsAndExitsWithItsCode)
{
    const auto& [name, portable] = GetParam();
    ScratchDir dir;
    const TalvoRun host = run_talvo_program(std::string(HOST_PROGRAM_DIR) + "/host_" + name, {dir.path("host.bin")}, dir.path(""));
    ASSERT_EQ(host.exit_code, 0) << host.err;
    const std::vector<uint8_t> expected = dir.read("host.bin");
    ASSERT_EQ(expected.size(), RESULT_SIZE);

    std::vector<std::string> args = {"--headless", "--semihosting", "--max-blocks", "500000000"};
    if (portable) args.push_back("--portable");
    args.push_back(std::string(GUEST_PROGRAM_DIR) + "/" + name + "/program.elf");
    const TalvoRun guest = run_talvo(args, dir.path(""));
    // A process exit status keeps only the low eight bits, so the stored word is masked the same
    // way: 0xFFFFFFFF is expected as 255.
    EXPECT_EQ(guest.exit_code, static_cast<int>(word_at(expected, RESULT_EXIT_CODE_AT) & 0xFF));
    EXPECT_EQ(guest.err, "");
    if (guest.out != text_of(expected)) {
        ADD_FAILURE() << first_difference(text_of(expected), guest.out, "host", "printed");
    }
}

std::vector<PrintCase> print_cases()
{
    std::vector<PrintCase> cases;
    // The program list is one comma-separated string, and each name in it gives a native and a
    // portable case.
    std::istringstream names(GUEST_TEST_PROGRAMS);
    for (std::string name; std::getline(names, name, ',');) {
        cases.emplace_back(name, false);
        cases.emplace_back(name, true);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, GuestProgramPrinting, ::testing::ValuesIn(print_cases()),
                         [](const ::testing::TestParamInfo<PrintCase>& info) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores, so the program names have to keep to these too.
                             return std::get<0>(info.param) + (std::get<1>(info.param) ? "_portable" : "_native");
                         });

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    std::istringstream names(GUEST_TEST_PROGRAMS);
    std::string name;
    while (std::getline(names, name, ',')) {
        // Three ways to boot times two backends make six cases for each program.
        for (BootFile boot_file : {BootFile::scrambled, BootFile::plain, BootFile::elf}) {
            for (bool portable : {false, true}) {
                cases.emplace_back(name, boot_file, portable);
            }
        }
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    const std::string& name = std::get<0>(info.param);
    const BootFile boot_file = std::get<1>(info.param);
    // The name carries all three parameters, which keeps it unique: a program `x` booted as ELF on
    // the portable backend becomes `x_elf_portable`.
    const char* boot = boot_file == BootFile::elf ? "_elf" : boot_file == BootFile::plain ? "_plain" : "_scrambled";
    return name + boot + (std::get<2>(info.param) ? "_portable" : "_native");
}

INSTANTIATE_TEST_SUITE_P(Programs, GuestProgram, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace

}  // namespace talvo
