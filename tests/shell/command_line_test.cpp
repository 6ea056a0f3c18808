// The command line: what each option sets, and the arguments refused as usage errors.
#include <gtest/gtest.h>

#include "shell/command_line.h"

namespace talvo {

namespace {

// Feeds argument vectors, without a program name, to parse_command_line and compares the
// CommandLine or the error text that comes back; help_text is checked for its layout and wording.
// Most tests are tables walked by a loop, with a fresh result and error for each row so that
// nothing carries over. Accepted lines mostly go through parse_ok, which records a refusal with
// its reason but still returns the result, so the caller's own checks run too. Refused lines call
// the parser directly, first for a part of the message and then for the whole of it.
CommandLine parse_ok(const std::vector<std::string>& args)
{
    CommandLine result;
    std::string error;
    EXPECT_TRUE(parse_command_line(args, &result, &error)) << error;
    return result;
}

TEST(CommandLineParse, NoArgumentsLeaveTheChoiceToTheLoaderDialog)
{
    const CommandLine c = parse_ok({});
    EXPECT_TRUE(c.ip_bin_path.empty());
    EXPECT_FALSE(c.headless || c.plain || c.debugger || c.portable || c.perf_map || c.help || c.version);
    // An explicit --max-blocks 0 is refused below, so 0 can only mean that the option was not
    // given.
    EXPECT_EQ(c.max_blocks, 0u);
    EXPECT_TRUE(c.dumps.empty());
}

TEST(CommandLineParse, EveryOptionTogether)
{
    // Values come both as the next argument and after '='. The count 12345678901 is above
    // 4294967295, so it is lost if it is ever held in 32 bits.
    const CommandLine c = parse_ok({"--plain", "--debugger", "--portable", "--headless", "--perf-map", "--max-blocks", "12345678901",
                                    "--dump", "8C800000:100:out.bin", "--dump=0xa5000000:0x20:dir/with:colon.bin",
                                    "--screenshot", "shot.png", "games/IP.BIN"});
    EXPECT_TRUE(c.plain && c.debugger && c.portable && c.headless && c.perf_map);
    EXPECT_EQ(c.max_blocks, 12345678901u);
    ASSERT_EQ(c.dumps.size(), 2u);
    EXPECT_EQ(c.dumps[0].address, 0x8C800000u);
    EXPECT_EQ(c.dumps[0].length, 0x100u);
    EXPECT_EQ(c.dumps[0].file, "out.bin");
    // Addresses and lengths are hexadecimal with or without 0x, in either letter case.
    EXPECT_EQ(c.dumps[1].address, 0xA5000000u);
    EXPECT_EQ(c.dumps[1].length, 0x20u);
    // Only the first two colons separate fields; later ones belong to the file name.
    EXPECT_EQ(c.dumps[1].file, "dir/with:colon.bin");
    EXPECT_EQ(c.screenshot, "shot.png");
    EXPECT_EQ(c.ip_bin_path, "games/IP.BIN");
}

TEST(CommandLineParse, DoubleDashEndsTheOptions)
{
    // After `--` a leading dash no longer makes an option, and the name also satisfies the boot
    // file that --headless needs.
    EXPECT_EQ(parse_ok({"--headless", "--", "--odd-name"}).ip_bin_path, "--odd-name");
}

TEST(CommandLineParse, HelpAndVersionNeedNothingElse)
{
    // Help and version lift the demands on the boot file: --headless alone and an empty path are
    // each refused otherwise. An unknown option is still refused beside --help, as a later table
    // checks.
    EXPECT_TRUE(parse_ok({"--help"}).help);
    EXPECT_TRUE(parse_ok({"-h", "--headless"}).help);
    EXPECT_TRUE(parse_ok({"--headless", "--version"}).version);
    EXPECT_TRUE(parse_ok({"--version", ""}).version);
}

TEST(CommandLineParse, ValuesRepeatsAndPaths)
{
    // When an option is repeated the last value wins, except for --dump, which collects its
    // requests in the order given, whether before or after the boot file. A lone "-" is an
    // ordinary path.
    const struct {
        std::vector<std::string> args;
        uint64_t max_blocks;
        std::string screenshot;
        std::vector<std::string> dump_files;
        std::string ip_bin_path;
    } cases[] = {
        {{"--max-blocks=5", "IP.BIN"}, 5, "", {}, "IP.BIN"},
        {{"--max-blocks", "1", "--max-blocks", "2", "IP.BIN"}, 2, "", {}, "IP.BIN"},
        {{"--max-blocks", "010", "prog.elf"}, 10, "", {}, "prog.elf"},  // decimal, not octal
        {{"--screenshot", "a.png", "--screenshot=b.png", "IP.BIN"}, 0, "b.png", {}, "IP.BIN"},
        {{"--dump", "0:1:a", "--dump=10:2:b", "IP.BIN", "--dump", "20:3:c"}, 0, "", {"a", "b", "c"}, "IP.BIN"},
        // A value is taken whatever it looks like.
        {{"--screenshot", "--plain", "IP.BIN"}, 0, "--plain", {}, "IP.BIN"},
        {{"--", "-odd/IP.BIN"}, 0, "", {}, "-odd/IP.BIN"},
        {{"--plain", "--", "--dump=0:1:a"}, 0, "", {}, "--dump=0:1:a"},
        {{"--", "--screenshot="}, 0, "", {}, "--screenshot="},
        {{"--", "--"}, 0, "", {}, "--"},
        {{"-"}, 0, "", {}, "-"},
        {{"[a,b]"}, 0, "", {}, "[a,b]"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, as the checks below show only the differing values.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine result = parse_ok(c.args);
        EXPECT_EQ(result.max_blocks, c.max_blocks);
        EXPECT_EQ(result.screenshot, c.screenshot);
        std::vector<std::string> dump_files;
        for (const DumpRequest& dump : result.dumps) {
            dump_files.push_back(dump.file);
        }
        EXPECT_EQ(dump_files, c.dump_files);
        EXPECT_EQ(result.ip_bin_path, c.ip_bin_path);
    }
}

TEST(CommandLineParse, BadArgumentsAreRefusedWithAReason)
{
    // Limits shown by the rows: 99999999999999999999 is above the 64-bit maximum
    // 18446744073709551615, and 123456789 has nine hexadecimal digits where an address holds
    // eight. FFFFFFF0 + 11 is 100000001 in hexadecimal, past the end at 100000000. A length of
    // 20000001 is refused even from address 0. The value -5 is taken as the option's value and
    // then refused as a count, not read as an option.
    const struct {
        std::vector<std::string> args;
        const char* reason;  // a part of the message
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--headless"}, "--headless needs a boot file"},
        {{"a/IP.BIN", "b/IP.BIN"}, "more than one boot file"},
        {{"--max-blocks"}, "--max-blocks needs a value"},
        {{"--max-blocks", "0", "IP.BIN"}, "positive decimal count"},
        {{"--max-blocks", "12x", "IP.BIN"}, "positive decimal count"},
        {{"--max-blocks", "-5", "IP.BIN"}, "positive decimal count"},
        {{"--max-blocks", "99999999999999999999", "IP.BIN"}, "positive decimal count"},
        {{"--dump", "8C000000:10", "IP.BIN"}, "ADDRESS:LENGTH:FILE"},
        {{"--dump", "8C00000G:10:f", "IP.BIN"}, "hexadecimal guest address"},
        {{"--dump", "8C000000::f", "IP.BIN"}, "hexadecimal length"},
        {{"--dump", "123456789:10:f", "IP.BIN"}, "hexadecimal guest address"},
        {{"--dump", "FFFFFFF0:11:f", "IP.BIN"}, "leaves the guest address space"},
        {{"--dump", "0:20000001:f", "IP.BIN"}, "leaves the guest address space"},
        {{"--dump", "8C000000:10:", "IP.BIN"}, "no file named"},
        {{"--screenshot"}, "--screenshot needs a value"},
        {{"--screenshot=", "IP.BIN"}, "--screenshot needs a file name"},
        {{"--plain=yes", "IP.BIN"}, "--plain takes no value"},
        {{""}, "the boot file path is empty"},
    };
    for (const auto& c : cases) {
        CommandLine result;
        std::string error;
        EXPECT_FALSE(parse_command_line(c.args, &result, &error)) << testing::PrintToString(c.args);
        // A match anywhere is enough, so the wording around the reason may change without breaking
        // this table.
        EXPECT_NE(error.find(c.reason), std::string::npos) << "got \"" << error << "\"";
    }
}

TEST(CommandLineParse, TheWholeReasonForARefusal)
{
    // Rows with two things wrong or two values also fix which message wins. A bad --max-blocks 0
    // is refused although a good repeat follows, and the empty --load-state name is reported
    // before anything about --headless. A value that is absent altogether ("needs a value") is
    // told apart from one that is given but empty ("needs a file name"). Without --semihosting a
    // word after `--` is one more boot file, hence the complaint about "guest".
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--frobnicate=3", "IP.BIN"}, "unknown option --frobnicate"},
        {{"-x", "IP.BIN"}, "unknown option -x"},
        {{"--help", "--frobnicate"}, "unknown option --frobnicate"},
        {{"a/IP.BIN", "b/IP.BIN"}, "more than one boot file (\"a/IP.BIN\" and \"b/IP.BIN\")"},
        {{"--", "a", "-b"}, "more than one boot file (\"a\" and \"-b\")"},
        {{"--dump"}, "--dump needs a value"},
        {{"IP.BIN", "--screenshot"}, "--screenshot needs a value"},
        {{"--max-blocks", "0", "--max-blocks", "2", "IP.BIN"},
         "--max-blocks wants a positive decimal count, got \"0\""},
        {{"--max-blocks=", "IP.BIN"}, "--max-blocks wants a positive decimal count, got \"\""},
        {{"--dump=", "IP.BIN"}, "--dump wants ADDRESS:LENGTH:FILE, got \"\""},
        {{"--dump", "0:1:a", "--dump", "0:1:", "IP.BIN"}, "--dump: no file named in \"0:1:\""},
        {{"--screenshot", "", "IP.BIN"}, "--screenshot needs a file name"},
        {{"--help=1"}, "--help takes no value"},
        {{"--headless=true", "IP.BIN"}, "--headless takes no value"},
        {{"--perf-map=1", "IP.BIN"}, "--perf-map takes no value"},
        {{"--headless", "--"}, "--headless needs a boot file"},
        {{"--", ""}, "the boot file path is empty"},
        {{"--gdb", "65536", "IP.BIN"}, "--gdb wants a port number from 0 to 65535, got \"65536\""},
        {{"--gdb", "12a", "IP.BIN"}, "--gdb wants a port number from 0 to 65535, got \"12a\""},
        {{"--gdb", "-1", "IP.BIN"}, "--gdb wants a port number from 0 to 65535, got \"-1\""},
        {{"--gdb=", "IP.BIN"}, "--gdb wants a port number from 0 to 65535, got \"\""},
        {{"--gdb", "1234", "--debugger", "IP.BIN"}, "--gdb and --debugger cannot be used together"},
        {{"--debugger", "--gdb=0"}, "--gdb and --debugger cannot be used together"},
        {{"--load-state", "a.state", "IP.BIN"},
         "--load-state starts from a state instead of a boot file; give one or the other"},
        {{"--plain", "--load-state", "a.state"}, "--plain says how to read a boot file; it has no meaning with --load-state"},
        {{"--load-state=", "--headless"}, "--load-state needs a file name"},
        {{"--save-state", "", "IP.BIN"}, "--save-state needs a file name"},
        {{"IP.BIN", "--save-state"}, "--save-state needs a value"},
        {{"--semihosting-root", "dir", "IP.BIN"}, "--semihosting-root needs --semihosting"},
        {{"--semihosting", "--semihosting-root", "", "IP.BIN"}, "--semihosting-root needs a directory"},
        {{"--semihosting=1", "IP.BIN"}, "--semihosting takes no value"},
        {{"IP.BIN", "--", "guest"}, "more than one boot file (\"IP.BIN\" and \"guest\")"},
        {{"--history-budget", "-1", "IP.BIN"}, "--history-budget wants a size in MiB from 0 to 1048576, got \"-1\""},
        {{"--history-budget", "1048577", "IP.BIN"},
         "--history-budget wants a size in MiB from 0 to 1048576, got \"1048577\""},
        {{"--history-budget=", "IP.BIN"}, "--history-budget wants a size in MiB from 0 to 1048576, got \"\""},
        {{"--history-budget", "64k", "IP.BIN"}, "--history-budget wants a size in MiB from 0 to 1048576, got \"64k\""},
    };
    for (const auto& c : cases) {
        CommandLine result;
        std::string error;
        EXPECT_FALSE(parse_command_line(c.args, &result, &error)) << testing::PrintToString(c.args);
        // Exact comparison: any change to a message in the parser has to be made here as well.
        EXPECT_EQ(error, c.reason) << testing::PrintToString(c.args);
    }
}

// The help is made from the options themselves: each appears with its value, its description
// starting in the same column, and the exit codes are all named.
TEST(CommandLineHelp, ListsEveryOptionAndExitCode)
{
    const std::string help = help_text();
    for (const char* option : {"--plain ", "--debugger ", "--portable ", "--headless ", "--perf-map ", "--max-blocks N ",
                               "--dump ADDRESS:LENGTH:FILE ", "--screenshot FILE.png ", "--save-state FILE ",
                               "--load-state FILE ", "--gdb PORT ", "--history-budget MIB ", "--semihosting ",
                               "--semihosting-root DIR ", "--help ", "--version "}) {
        // The newline and two spaces tie the match to the start of a help line, and the space that
        // ends each option keeps "--semihosting " from matching the line of --semihosting-root.
        const size_t at = help.find(std::string("\n  ") + option);
        ASSERT_NE(at, std::string::npos) << option << "\n" << help;
        // at + 3 skips the newline and the two spaces, and the option's length skips its text; the
        // search then passes over the padding to the description.
        const size_t description = help.find_first_not_of(' ', at + 3 + std::string(option).size());
        // The column counts from the character after the newline. "--dump ADDRESS:LENGTH:FILE "
        // has 27 characters, and with the two leading spaces its description starts at 29 without
        // padding; "--plain " has 8 and needs 19 more spaces. A longer option in this list would
        // force the column to move.
        EXPECT_EQ(description - (at + 1), 29u) << option;
    }
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(help.rfind("usage: talvo [options] [FILE]\n", 0), 0u);
    // Fragments of the exit code text, each of which must appear exactly as written, including its
    // spacing.
    for (const char* code : {"0 when the run ends", "1 for a short read", "2 for bad arguments", "3 when the host",
                             "4 when", "or a state file cannot be", "5 when the state of --save-state"}) {
        EXPECT_NE(help.find(code), std::string::npos) << code;
    }
}

// A state takes the place of a boot file: --headless and the debuggers need nothing else.
TEST(CommandLineParse, StateFiles)
{
    const CommandLine loaded = parse_ok({"--headless", "--load-state", "in.state", "--save-state=out.state"});
    EXPECT_EQ(loaded.load_state, "in.state");
    EXPECT_EQ(loaded.save_state, "out.state");
    // Stays empty: the state's name goes into its own field and does not stand in as a boot file
    // path.
    EXPECT_TRUE(loaded.ip_bin_path.empty());
    EXPECT_TRUE(parse_ok({"--debugger", "--load-state", "in.state"}).debugger);
    // Port 0 is a real request, so it has to come back as 0 and not as the -1 of an absent option.
    EXPECT_EQ(parse_ok({"--gdb", "0", "--load-state", "in.state"}).gdb_port, 0);
    EXPECT_EQ(parse_ok({"--save-state", "a", "--save-state", "b", "IP.BIN"}).save_state, "b");
    const CommandLine booted = parse_ok({"--max-blocks", "9", "--save-state", "out.state", "IP.BIN"});
    EXPECT_EQ(booted.ip_bin_path, "IP.BIN");
    EXPECT_TRUE(booted.load_state.empty());
}

// With --semihosting what follows `--` is the guest's; the boot file comes before it or, when it
// does not, first after it.
TEST(CommandLineParse, SemihostingAndTheGuestsArguments)
{
    // Only the first `--` is consumed; a second one, option-like words such as --plain and even an
    // empty string reach the guest unchanged. In the "-odd.elf" row no path comes before `--`, so
    // the first word after it becomes the boot file and only "x" is left for the guest. The last
    // row shows that --semihosting-root may come before --semihosting, and that its last value
    // wins.
    const struct {
        std::vector<std::string> args;
        std::string path;
        std::vector<std::string> guest;
        std::string root;
    } cases[] = {
        {{"--semihosting", "prog.elf"}, "prog.elf", {}, ""},
        {{"--semihosting", "prog.elf", "--", "a", "-b", "--plain", "--"}, "prog.elf", {"a", "-b", "--plain", "--"}, ""},
        {{"--semihosting", "--", "-odd.elf", "x"}, "-odd.elf", {"x"}, ""},
        {{"--semihosting", "--semihosting-root", "files", "prog.elf", "--", ""}, "prog.elf", {""}, "files"},
        {{"--semihosting-root=a", "--semihosting", "--semihosting-root", "b", "p"}, "p", {}, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine result = parse_ok(c.args);
        EXPECT_TRUE(result.semihosting);
        EXPECT_EQ(result.ip_bin_path, c.path);
        EXPECT_EQ(result.guest_arguments, c.guest);
        EXPECT_EQ(result.semihosting_root, c.root);
    }
    EXPECT_FALSE(parse_ok({"IP.BIN"}).semihosting);
}

TEST(CommandLineParse, HistoryBudgets)
{
    // The default is 256 MiB, and both ends of the range, 0 and 1048576, are accepted; 1048577 is
    // refused in the table of reasons. "010" is read as decimal 10, not as octal 8.
    const struct {
        std::vector<std::string> args;
        uint64_t mib;
    } cases[] = {
        {{"IP.BIN"}, 256}, {{"--history-budget", "0", "IP.BIN"}, 0}, {{"--history-budget=1048576", "IP.BIN"}, 1048576},
        {{"--history-budget", "010", "--gdb", "0", "IP.BIN"}, 10}, {{"--history-budget", "1", "--history-budget", "2", "IP.BIN"}, 2},
    };
    for (const auto& c : cases) {
        CommandLine result;
        std::string error;
        ASSERT_TRUE(parse_command_line(c.args, &result, &error)) << error;
        EXPECT_EQ(result.history_budget_mib, c.mib) << testing::PrintToString(c.args);
    }
}

TEST(CommandLineParse, GdbPorts)
{
    // The field is signed because -1 stands for no --gdb at all, while 0 to 65535 are all ports
    // that can be asked for. "01" passes as a decimal number before the later 2 replaces it.
    const struct {
        std::vector<std::string> args;
        int port;
    } cases[] = {
        {{"IP.BIN"}, -1}, {{"--gdb", "1234", "IP.BIN"}, 1234}, {{"--gdb=0", "prog.elf"}, 0},
        {{"--gdb", "65535", "--headless", "IP.BIN"}, 65535}, {{"--gdb", "01", "--gdb", "2", "IP.BIN"}, 2},
    };
    for (const auto& c : cases) {
        CommandLine result;
        std::string error;
        ASSERT_TRUE(parse_command_line(c.args, &result, &error)) << error;
        EXPECT_EQ(result.gdb_port, c.port) << testing::PrintToString(c.args);
    }
}

TEST(CommandLineParse, TheRangeMayEndExactlyAtTheTopOfTheAddressSpace)
{
    // FFFFFFF0 + 10 is exactly 100000000 in hexadecimal, one past the last address, and is
    // allowed; one byte more is refused above. That end does not fit in 32 bits, where it would
    // wrap to 0, so a check in the parser has to compute it in a wider type or compare without
    // adding.
    const CommandLine c = parse_ok({"--dump", "FFFFFFF0:10:f", "IP.BIN"});
    ASSERT_EQ(c.dumps.size(), 1u);
    EXPECT_EQ(c.dumps[0].length, 0x10u);
}

}  // namespace

}  // namespace talvo
