// Real guest programs: each C program is built for the guest and for the host; every guest run
// (booted through IP.BIN with the program plain or scrambled, or as the linked ELF executable, on
// both translator backends) must leave exactly the result area that the host build writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>

#include "scratch_dir.h"
#include "run_talvo.h"

namespace talvo {

namespace {

constexpr uint32_t RESULT_ADDRESS = 0x8C800000;
constexpr uint32_t RESULT_SIZE = 16 + 0x10000;  // struct ResultArea of talvo_guest.h
constexpr uint32_t RESULT_DONE = 0x454E4F44;

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

std::string text_of(const std::vector<uint8_t>& area)
{
    const uint32_t length = std::min<uint32_t>(word_at(area, 8), RESULT_SIZE - 16);
    return std::string(area.begin() + 16, area.begin() + 16 + length);
}

// The first line where two results part, for a readable failure.
std::string first_difference(const std::string& expected, const std::string& actual)
{
    std::istringstream a(expected), b(actual);
    std::string x, y;
    for (int line = 1;; line++) {
        const bool more_a = static_cast<bool>(std::getline(a, x));
        const bool more_b = static_cast<bool>(std::getline(b, y));
        if (!more_a && !more_b) return "(texts agree; the headers differ)";
        if (x != y || more_a != more_b) {
            return "line " + std::to_string(line) + ": host \"" + x + "\", guest \"" + y + "\"";
        }
    }
}

enum class BootFile { scrambled, plain, elf };

using Case = std::tuple<std::string, BootFile, bool>;  // program, how it is booted, portable

class GuestProgram : public ::testing::TestWithParam<Case> {};

TEST_P(GuestProgram, MatchesTheHostBuild)
{
    const auto& [name, boot_file, portable] = GetParam();
    ScratchDir dir;

    const TalvoRun host = run_talvo_program(std::string(HOST_PROGRAM_DIR) + "/host_" + name, {dir.path("host.bin")}, dir.path(""));
    ASSERT_EQ(host.exit_code, 0) << host.err;
    const std::vector<uint8_t> expected = dir.read("host.bin");
    ASSERT_EQ(expected.size(), RESULT_SIZE);
    ASSERT_EQ(word_at(expected, 0), RESULT_DONE);
    ASSERT_EQ(word_at(expected, 12), 0u) << "the host result overflowed its area";
    ASSERT_GT(word_at(expected, 8), 0u) << "the program wrote nothing";

    std::vector<std::string> args = {"--headless", "--max-blocks", "500000000"};
    if (boot_file == BootFile::plain) args.push_back("--plain");
    if (portable) args.push_back("--portable");
    char dump[64];
    std::snprintf(dump, sizeof dump, "%X:%X:guest.bin", RESULT_ADDRESS, RESULT_SIZE);
    args.push_back("--dump");
    args.push_back(dump);
    const char* file = boot_file == BootFile::elf ? "/program.elf" : boot_file == BootFile::plain ? "/plain/IP.BIN" : "/IP.BIN";
    args.push_back(std::string(GUEST_PROGRAM_DIR) + "/" + name + file);
    const TalvoRun guest = run_talvo(args, dir.path(""));
    EXPECT_EQ(guest.exit_code, 0);
    EXPECT_EQ(guest.err, "Error: Illegal Opcode\n") << "the run must end at the start code's stop, after main";

    const std::vector<uint8_t> actual = dir.read("guest.bin");
    ASSERT_EQ(actual.size(), RESULT_SIZE);
    EXPECT_EQ(word_at(actual, 0), RESULT_DONE) << "main did not return";
    if (actual != expected) {
        ADD_FAILURE() << first_difference(text_of(expected), text_of(actual));
    }
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    std::istringstream names(GUEST_TEST_PROGRAMS);
    std::string name;
    while (std::getline(names, name, ',')) {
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
    const char* boot = boot_file == BootFile::elf ? "_elf" : boot_file == BootFile::plain ? "_plain" : "_scrambled";
    return name + boot + (std::get<2>(info.param) ? "_portable" : "_native");
}

INSTANTIATE_TEST_SUITE_P(Programs, GuestProgram, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace

}  // namespace talvo
