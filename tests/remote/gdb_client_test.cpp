// A session with the real client: gdb-multiarch in batch mode against `talvo --gdb 0 --headless`
// on a guest C program built with -g. Skipped with a message where gdb-multiarch is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gdb_client.h"
#include "run_talvo.h"
#include "scratch_dir.h"

namespace talvo {

namespace {

// Reads in the host's byte order and needs offset + 4 to lie within the bytes, which is why the
// dump's size is asserted before the first call.
uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The expected numbers follow from the debuggee: middle halves 8.0 to 4, so the three calls add up
// 0+4, 1+4 and 2+4, that is 4, 5 and 6. Their sum of 15 gives 45 with scale 3 and 150 with scale
// 10.
TEST(GdbClient, BatchSessionOnAGuestCProgram)
{
#ifndef GDB_MULTIARCH
    GTEST_SKIP() << "gdb-multiarch is missing (scripts/deps installs it)";
#else
    const std::string program = DEBUGGEE_DIR;
    // Talvo boots the disc image while GDB takes its symbols from program.elf, so both must come
    // from the same build. The numbers of --dump are hexadecimal: 40 gives the 0x40 bytes asserted
    // below.
    TalvoWaitingForGdb talvo({"--gdb", "0", "--headless", "--plain", "--max-blocks", "100000000", "--dump",
                              "8C800000:40:result.bin", program + "/plain/IP.BIN"});
    ASSERT_NE(talvo.port(), 0) << talvo.error_output();

    // GDB numbers each printed value, the one from finish included: half is $1, the two pcs are $5
    // and $6. A print added in between shifts every later number in the patterns. "up" selects
    // middle for its variables, and "down" must come before "finish", which would otherwise run
    // until middle returns. "delete" drops the breakpoint so that the next stop is the
    // watchpoint's.
    const std::string out = run_gdb(program + "/program.elf", talvo.port(),
                                    {
                                        "break add_scaled",
                                        "continue",
                                        "bt",
                                        "up",
                                        "print half",  // a local
                                        "print a",     // an argument
                                        "print f",     // a float argument
                                        "down",
                                        "set var scale = 10",
                                        "finish",
                                        "print/x $pc",
                                        "stepi",
                                        "print/x $pc",
                                        "delete",
                                        "watch counter",
                                        "continue",
                                        "delete",
                                        "continue",
                                        "kill",
                                    });
    // GDB has ended by now, so this join waits only for Talvo to end after the kill. The dump is
    // read after it, when the run is over.
    const TalvoRun& run = talvo.finish();

    // Searches for each pattern behind the end of the match before it, so the order counts as well
    // as the presence. Every call starts again at the top of the output. A failed ASSERT leaves
    // only the lambda; the test itself goes on to its next check.
    const auto expect_in_order = [&](const std::vector<std::string>& patterns) {
        size_t from = 0;
        for (const std::string& pattern : patterns) {
            std::smatch match;
            const std::string rest = out.substr(from);
            ASSERT_TRUE(std::regex_search(rest, match, std::regex(pattern))) << "missing: " << pattern << "\n" << out;
            from += static_cast<size_t>(match.position(0) + match.length(0));
        }
    };
    // The first stop is in the call with i = 0. The value 40 from finish is (0 + 4) * 10, so the
    // new scale was already in use in the very call that was stopped when it was set.
    expect_in_order({
        R"(Breakpoint 1, add_scaled \(a=0, b=4\) at .*debuggee\.c:)",
        R"(#0 +add_scaled \(a=0, b=4\))",
        R"(#1 +0x[0-9a-f]+ in middle \(a=0, f=8\))",
        R"(#2 +0x[0-9a-f]+ in main \(\))",
        R"(\$1 = 4\n)",
        R"(\$2 = 0\n)",
        R"(\$3 = 8\n)",
        R"(Value returned is \$4 = 40\n)",
        R"(\$5 = (0x[0-9a-f]+)\n)",
    });
    // stepi moves pc by one instruction: 2 bytes.
    std::smatch pcs;
    // [^$]* lets no other numbered value stand between the two, so the pair comes from the prints
    // on either side of stepi. The difference of 2 also relies on finish stopping at an
    // instruction that does not jump.
    ASSERT_TRUE(std::regex_search(out, pcs, std::regex(R"(\$5 = 0x([0-9a-f]+)\n[^$]*\$6 = 0x([0-9a-f]+)\n)"))) << out;
    EXPECT_EQ(std::stoul(pcs[2], nullptr, 16), std::stoul(pcs[1], nullptr, 16) + 2) << out;
    expect_in_order({
        R"(Hardware watchpoint 2: counter)",
        R"(Old value = 4\nNew value = 9\n)",
        R"(add_scaled \(a=1, b=4\) at .*debuggee\.c:13\n)",
        R"(Program received signal SIGILL)",
        R"(\[Inferior 1 \(Remote target\) killed\])",
    });

    // The guest had stopped on an illegal instruction, but it is the client's kill that ends the
    // session, and that counts as an orderly end.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::vector<uint8_t> result = talvo.dir.read("result.bin");
    ASSERT_EQ(result.size(), 0x40u);
    EXPECT_EQ(word_at(result, 0), 0x454E4F44u) << "main returned";
    EXPECT_EQ(word_at(result, 4), 150u) << "set var scale = 10 changed the result";
#endif
}

// With --semihosting the guest's exit call ends the session as the process's exit: GDB reports
// the code (in octal), Talvo ends with it, and what the guest wrote reaches standard output.
TEST(GdbClient, TheGuestsExitReachesGdbWithItsCode)
{
#ifndef GDB_MULTIARCH
    GTEST_SKIP() << "gdb-multiarch is missing (scripts/deps installs it)";
#else
    const std::string program = DEBUGGEE_DIR;
    // Both backends must give the same results; --portable goes to the front of the list, ahead of
    // the program's path.
    for (const bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "x86-64");
        std::vector<std::string> args = {"--gdb", "0", "--headless", "--semihosting", program + "/program.elf"};
        if (portable) {
            args.insert(args.begin(), "--portable");
        }
        {
            // The block ends this Talvo, with its thread and scratch directory, before the second
            // one starts.
            TalvoWaitingForGdb talvo(args);
            ASSERT_NE(talvo.port(), 0) << talvo.error_output();
            const std::string out = run_gdb(program + "/program.elf", talvo.port(),
                                            {"break add_scaled", "continue", "set var scale = 10", "delete", "continue"});
            const TalvoRun& run = talvo.finish();
            // GDB prints the exit code in octal: 0226 is 2 * 64 + 2 * 8 + 6 = 150, the total with
            // scale 10. Talvo's own exit code is the same number in decimal.
            EXPECT_TRUE(std::regex_search(out, std::regex(R"(\[Inferior 1 \(Remote target\) exited with code 0226\])"))) << out;
            EXPECT_EQ(run.exit_code, 150) << run.err;
            EXPECT_EQ(run.out, "150");
        }
        // Stepping over the exit call ends the session too.
        TalvoWaitingForGdb talvo(args);
        ASSERT_NE(talvo.port(), 0) << talvo.error_output();
        // The condition lets calls with another number pass. The count of 40 is only an upper
        // bound: stepping ends as soon as the process exits. No one changes scale here, so the
        // code is 45, in octal 055.
        const std::string out = run_gdb(program + "/program.elf", talvo.port(),
                                        {"break talvo_host_call if call == 1", "continue", "stepi 40"});
        const TalvoRun& run = talvo.finish();
        EXPECT_TRUE(std::regex_search(out, std::regex(R"(\[Inferior 1 \(Remote target\) exited with code 055\])"))) << out;
        EXPECT_EQ(run.exit_code, 45) << run.err;
    }
#endif
}

// The same client on the ELF executable booted directly, on the portable backend.
TEST(GdbClient, ElfExecutableOnThePortableBackend)
{
#ifndef GDB_MULTIARCH
    GTEST_SKIP() << "gdb-multiarch is missing (scripts/deps installs it)";
#else
    const std::string program = DEBUGGEE_DIR;
    TalvoWaitingForGdb talvo({"--gdb", "0", "--headless", "--portable", program + "/program.elf"});
    ASSERT_NE(talvo.port(), 0) << talvo.error_output();
    // The first continue stops in middle with a = 0, the second with a = 1. After the delete, the
    // next stop is the read of scale within that second call; a read changes nothing, so GDB shows
    // a single value, the initial 3.
    const std::string out = run_gdb(program + "/program.elf", talvo.port(),
                                    {"break middle", "continue", "continue", "print a", "x/2i $pc", "delete",
                                     "rwatch scale", "continue", "kill"});
    const TalvoRun& run = talvo.finish();
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(Breakpoint 1, middle \(a=1, f=8\) at )"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\$1 = 1\n)"))) << out;
    // x/i $pc: GDB takes the signed register's value as a sign-extended address.
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(0x8c[0-9a-f]{6}:\t[a-z]+.*\n +0x8c[0-9a-f]{6}:\t[a-z]+)"))) << out;
    EXPECT_FALSE(std::regex_search(out, std::regex("Cannot access memory"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(Hardware read watchpoint 2: scale\n+Value = 3\n)"))) << out;
    EXPECT_EQ(run.exit_code, 0) << run.err;
#endif
}

// The text GDB printed between two echoed marks.
std::string between(const std::string& out, const std::string& from, const std::string& to)
{
    const size_t start = out.find(from);
    // The search for the closing mark begins at the opening one, so an earlier copy of it cannot
    // be taken.
    const size_t end = out.find(to, start == std::string::npos ? 0 : start);
    // A missing mark gives an empty text. Two missing sections would compare equal, so a caller
    // must first check that one of them has content.
    if (start == std::string::npos || end == std::string::npos) {
        return "";
    }
    return out.substr(start + from.size(), end - start - from.size());
}

// Running backwards with the real client: reverse-continue to the breakpoint hit before, with
// every register as it was there; reverse-stepi and stepi; reverse-finish to the call; a
// watchpoint met backwards before its store; monitor commands, an unknown one among them, which
// must not end the script; and a run forwards to the end that leaves what a run never reversed
// leaves. On each backend.
TEST(GdbClient, ReverseExecutionOnAGuestCProgram)
{
#ifndef GDB_MULTIARCH
    GTEST_SKIP() << "gdb-multiarch is missing (scripts/deps installs it)";
#else
    const std::string program = DEBUGGEE_DIR;
    ScratchDir plain_dir;
    // The reference is a run without a debugger of the same image, with the same dump. Its scratch
    // directory is separate, so its result.bin cannot be mistaken for that of a debugged run.
    const TalvoRun never_reversed =
        run_talvo({"--headless", "--plain", "--dump", "8C800000:40:result.bin", program + "/plain/IP.BIN"}, plain_dir.path(""));
    ASSERT_EQ(never_reversed.exit_code, 0) << never_reversed.err;
    const std::vector<uint8_t> expected = plain_dir.read("result.bin");
    ASSERT_EQ(expected.size(), 0x40u);

    for (const bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable backend" : "x86-64 backend");
        std::vector<std::string> args = {"--gdb", "0", "--headless", "--plain", "--dump", "8C800000:40:result.bin",
                                         program + "/plain/IP.BIN"};
        if (portable) {
            args.insert(args.begin(), "--portable");
        }
        TalvoWaitingForGdb talvo(args);
        ASSERT_NE(talvo.port(), 0) << talvo.error_output();
        // The echoed marks cut the two register listings out of the output. The forward run goes
        // on to the third call, so reverse-continue has to come back to the second. From there the
        // pc is printed as $1, one instruction back as $2, forward again as $3 and on the call as
        // $4; $6 is counter at the watchpoint. The doubled backslash leaves \n for GDB's echo to
        // turn into a line end.
        const std::string out = run_gdb(program + "/program.elf", talvo.port(),
                                        {
                                            "monitor history",
                                            "break add_scaled",
                                            "continue",
                                            "continue",
                                            "echo @second\\n",
                                            "info registers",
                                            "echo @third\\n",
                                            "continue",
                                            "reverse-continue",
                                            "echo @back\\n",
                                            "info registers",
                                            "echo @end\\n",
                                            "monitor instructions",
                                            "monitor frobnicate",
                                            "print/x $pc",
                                            "reverse-stepi",
                                            "print/x $pc",
                                            "stepi",
                                            "print/x $pc",
                                            "reverse-finish",
                                            "print/x $pc",
                                            "delete",
                                            "watch counter",
                                            "reverse-continue",
                                            "print/x $pc",
                                            "print counter",
                                            "x/i $pc",
                                            "monitor history",
                                            "delete",
                                            "continue",
                                            "kill",
                                        });
        const TalvoRun& run = talvo.finish();

        const std::string second = between(out, "@second\n", "@third\n");
        // Makes sure the listing is really there before the comparison, which two empty texts
        // would pass.
        ASSERT_NE(second.find("r15"), std::string::npos) << out;
        EXPECT_EQ(second, between(out, "@back\n", "@end\n")) << "the registers after reverse-continue\n" << out;
        EXPECT_TRUE(std::regex_search(second, std::regex(R"(\npc +0x[0-9a-f]+)"))) << out;
        const auto expect_in_order = [&](const std::vector<std::string>& patterns) {
            size_t from = 0;
            for (const std::string& pattern : patterns) {
                std::smatch match;
                const std::string rest = out.substr(from);
                ASSERT_TRUE(std::regex_search(rest, match, std::regex(pattern))) << "missing: " << pattern << "\n" << out;
                from += static_cast<size_t>(match.position(0) + match.length(0));
            }
        };
        // The last line, with a = 1 after a = 2, is the stop that reverse-continue made; the
        // search order tells it from the forward stop in the same call.
        expect_in_order({
            R"(Breakpoint 1, add_scaled \(a=0, b=4\))",
            R"(Breakpoint 1, add_scaled \(a=1, b=4\))",
            R"(Breakpoint 1, add_scaled \(a=2, b=4\))",
            R"(Breakpoint 1, add_scaled \(a=1, b=4\))",
        });
        // GDB writes what the monitor says to its standard error, which is not interleaved here.
        for (const char* said : {R"(instructions 0 to 0 can be reached backwards)", R"(\n[1-9][0-9]* instructions retired\n)",
                                 R"(unknown monitor command "frobnicate"; monitor help lists them\n)",
                                 R"(instructions 0 to [1-9][0-9]* can be reached backwards)"}) {
            // Searched without order. The first history range is 0 to 0 because nothing has run
            // yet; the later one must end at a number other than zero.
            EXPECT_TRUE(std::regex_search(out, std::regex(said))) << "missing: " << said << "\n" << out;
        }
        // The pc at the breakpoint, one instruction back (2 bytes, the function's entry), and
        // forward again.
        std::smatch pcs;
        // Three values in a row with no other $ between them: before reverse-stepi, after it, and
        // after stepi.
        ASSERT_TRUE(std::regex_search(out, pcs,
                                      std::regex(R"(\$1 = 0x([0-9a-f]+)\n[^$]*\$2 = 0x([0-9a-f]+)\n[^$]*\$3 = 0x([0-9a-f]+)\n)")))
            << out;
        EXPECT_EQ(std::stoul(pcs[2], nullptr, 16) + 2, std::stoul(pcs[1], nullptr, 16)) << out;
        EXPECT_EQ(pcs[3], pcs[1]) << "stepi after reverse-stepi\n" << out;
        expect_in_order({
            R"(in middle \(a=1, f=8\) at .*debuggee\.c:19\n)",
            // Backwards from the second call, the last store to counter is the first call's,
            // and the run stops on it, before it stores.
            R"(Hardware watchpoint 2: counter)",
            R"(Old value = 4\nNew value = 0\n)",
            R"(in add_scaled \(a=0, b=4\) at .*debuggee\.c:12\n)",
            R"(\$6 = 0\n)",
            R"(:\tmov\.l\tr[0-9]+,@r[0-9]+\n)",
            R"(Program received signal SIGILL)",
        });
        std::smatch finish_pc;
        ASSERT_TRUE(std::regex_search(out, finish_pc, std::regex(R"(\$4 = 0x([0-9a-f]+)\n)"))) << out;
        // GDB's %x digits and the addresses objdump prints have the same form, lower case without
        // 0x, so the pc followed by a colon finds its line in the disassembly.
        const std::string disassembly = run_talvo_program("/usr/bin/sh4-linux-gnu-objdump",
                                                          {"-d", program + "/program.elf"}, talvo.dir.path(""))
                                            .out;
        const size_t at = disassembly.find(finish_pc[1].str() + ":");
        ASSERT_NE(at, std::string::npos) << "no instruction at " << finish_pc[1] << " in the disassembly";
        const std::string line = disassembly.substr(at, disassembly.find('\n', at) - at);
        EXPECT_NE(line.find("jsr"), std::string::npos) << "reverse-finish stops on the call: " << line;

        EXPECT_EQ(run.exit_code, 0) << run.err;
        // The whole dump is compared, not only the total. Nothing set scale in this session, so
        // going back and forth must leave what the reference run left: a store undone wrongly or
        // made twice would show up in counter or in the sums.
        EXPECT_EQ(talvo.dir.read("result.bin"), expected) << "the run forwards after running backwards";
    }
#endif
}

// reverse-next over a line with a call, and reverse-step into the line before, by source lines.
TEST(GdbClient, ReverseNextAndReverseStepGoBackByLines)
{
#ifndef GDB_MULTIARCH
    GTEST_SKIP() << "gdb-multiarch is missing (scripts/deps installs it)";
#else
    const std::string program = DEBUGGEE_DIR;
    TalvoWaitingForGdb talvo({"--gdb", "0", "--headless", program + "/program.elf"});
    ASSERT_NE(talvo.port(), 0) << talvo.error_output();
    const std::string out = run_gdb(program + "/program.elf", talvo.port(),
                                    {"break middle", "continue", "continue", "next", "next", "reverse-next",
                                     "bt 1", "reverse-step", "bt 1", "kill"});
    const TalvoRun& run = talvo.finish();
    size_t from = 0;
    for (const std::string pattern : {
             R"(Breakpoint 1, middle \(a=1, f=8\))",
             R"(\n19\t +return add_scaled\(a, half\);)",
             R"(\n20\t\})",
             R"(\n19\t +return add_scaled\(a, half\);)",  // back over the call
             R"(#0 +middle \(a=1, f=8\) at .*debuggee\.c:19)",
             R"(\n18\t +int half)",
             R"(#0 +middle \(a=1, f=8\) at .*debuggee\.c:18)",
         }) {
        std::smatch match;
        const std::string rest = out.substr(from);
        ASSERT_TRUE(std::regex_search(rest, match, std::regex(pattern))) << "missing: " << pattern << "\n" << out;
        from += static_cast<size_t>(match.position(0) + match.length(0));
    }
    EXPECT_EQ(run.exit_code, 0) << run.err;
#endif
}

TEST(GdbClient, APortThatCannotBeHadIsABadArgument)
{
    ScratchDir second_dir;
    const std::string program = std::string(DEBUGGEE_DIR) + "/program.elf";
    TalvoWaitingForGdb first({"--gdb", "0", "--headless", program});
    const int port = first.port();
    ASSERT_NE(port, 0) << first.error_output();
    // The first Talvo holds the port throughout, so the second, which asks for it by number, has
    // to give up at once with exit code 2 and never starts to wait.
    const TalvoRun second = run_talvo({"--gdb", std::to_string(port), "--headless", program}, second_dir.path(""));
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_NE(second.err.find("talvo: cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << second.err;
    // The first one still waits: a client that connects and leaves at once lets its run go on.
    ScratchDir client_dir;
    // Bash opens the connection through its /dev/tcp path and closes it when it exits. Without a
    // client the first Talvo would keep waiting, and finish() would block on its thread.
    run_talvo_program("/bin/bash", {"-c", "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port)}, client_dir.path(""));
    const TalvoRun& first_run = first.finish();
    // A lost client acts as a detach, so the guest runs on to its end. The code is 0 and not the
    // total of 45, as this run has no --semihosting to pass the guest's exit code on.
    EXPECT_EQ(first_run.exit_code, 0) << first_run.err;
}

}  // namespace

}  // namespace talvo
