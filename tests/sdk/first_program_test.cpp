// The README's "Your first program", step by step: install Talvo to a prefix, copy the template
// out of the tree, configure and build it against the installed SDK with two commands, run it
// (headless, with a screenshot, with --semihosting) and debug it with GDB.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "gdb_client.h"
#include "run_talvo.h"
#include "scratch_dir.h"

namespace talvo {

namespace {

namespace fs = std::filesystem;

// Goes through install, configure, build and run in one scratch directory, with each step using
// what the step before left there. The cmake steps are fatal when they fail, since nothing after
// them could work; the checks on files and output mostly let the test go on. The installed talvo
// then runs the built program as an ELF file and through both boot headers, and the guest's text
// and exit code are compared. Screenshot and GDB parts are compiled in only when the build has Qt
// or gdb-multiarch.
TEST(FirstProgram, BuildsAgainstTheInstalledSdkAndRuns)
{
#ifndef SH4_TOOLCHAIN
    GTEST_SKIP() << "the SH-4 cross compiler (sh4-linux-gnu-gcc) is missing: scripts/deps installs it";
#else
    const ScratchDir work;
    const std::string prefix = work.path("talvo");
    // Reports the command's output itself and returns a bool, because a fatal ASSERT cannot be
    // used in a lambda that returns a value. The caller's ASSERT_TRUE is what ends the test.
    const auto cmake = [&](const std::vector<std::string>& args) {
        const TalvoRun run = run_talvo_program(CMAKE_EXECUTABLE, args, work.path(""));
        EXPECT_EQ(run.exit_code, 0) << testing::PrintToString(args) << "\n" << run.out << run.err;
        return run.exit_code == 0;
    };

    // cmake --install build --prefix $HOME/talvo
    ASSERT_TRUE(cmake({"--install", TALVO_BUILD_DIR, "--prefix", prefix}));
    for (const char* file : {"bin/talvo", "bin/mkipbin", "bin/scramble", "share/talvo/guest/crt0.s",
                             "share/talvo/guest/guest.ld", "share/talvo/guest/talvo_guest.h",
                             "share/talvo/guest/talvo_host.h", "lib/cmake/TalvoGuest/TalvoGuestConfig.cmake"}) {
        EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
    }
#ifdef TALVO_WITH_QT
    EXPECT_TRUE(fs::exists(prefix + "/bin/talvo-desktop"));
#endif

    // Copy the template anywhere; two commands build it.
    fs::copy(std::string(TALVO_SOURCE_DIR) + "/examples/hello", work.path("hello"), fs::copy_options::recursive);
    // The relative paths resolve against the scratch directory. CMAKE_PREFIX_PATH lets
    // find_package reach the TalvoGuestConfig.cmake checked above, under the new prefix.
    ASSERT_TRUE(cmake({"-S", "hello", "-B", "hello/build", "-DCMAKE_PREFIX_PATH=" + prefix}));
    ASSERT_TRUE(cmake({"--build", "hello/build"}));
    for (const char* file : {"hello.elf", "IP.BIN", "PROGRAM.BIN", "plain/IP.BIN", "plain/PROGRAM.BIN"}) {
        EXPECT_TRUE(fs::exists(work.path("hello/build/") + file)) << file;
    }
    // The size is nonzero only for a program that was really written; for an absent file
    // fs::file_size throws, which also fails the test.
    EXPECT_NE(fs::file_size(work.path("hello/build/PROGRAM.BIN")), 0u);

    const std::string talvo = prefix + "/bin/talvo";
    const auto run = [&](const std::vector<std::string>& args) { return run_talvo_program(talvo, args, work.path("")); };

    // What follows `--` goes to the guest, after the program's own path, which makes three
    // arguments. The exit code 3 is not that count: the runs below pass one argument and also end
    // with 3.
    const TalvoRun said = run({"--headless", "--semihosting", "hello/build/hello.elf", "--", "first", "second"});
    EXPECT_EQ(said.out, "Hello from the guest! 3 arguments: [hello/build/hello.elf] [first] [second]\n");
    EXPECT_EQ(said.exit_code, 3) << said.err;
    EXPECT_EQ(said.err, "");

    const struct {
        std::vector<std::string> args;
        std::string boot_file;
    } boot_headers[] = {
        {{"--headless", "--semihosting", "hello/build/IP.BIN"}, "hello/build/IP.BIN"},
        {{"--headless", "--plain", "--semihosting", "hello/build/plain/IP.BIN"}, "hello/build/plain/IP.BIN"},
    };
    // Started from a boot header, the guest sees the header's path as its first argument, not the
    // path of PROGRAM.BIN.
    for (const auto& boot : boot_headers) {
        SCOPED_TRACE(boot.boot_file);
        const TalvoRun result = run(boot.args);
        EXPECT_EQ(result.out, "Hello from the guest! 1 arguments: [" + boot.boot_file + "]\n");
        EXPECT_EQ(result.exit_code, 3) << result.err;
    }

    // Without --semihosting the guest's output request is not served: nothing is printed, the
    // illegal opcode is reported, and talvo still exits with 0.
    const TalvoRun silent = run({"--headless", "hello/build/hello.elf"});
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.err, "Error: Illegal Opcode\n");
    EXPECT_EQ(silent.exit_code, 0);

#ifdef TALVO_WITH_QT
    const TalvoRun shot = run({"--headless", "--screenshot", "shot.png", "hello/build/hello.elf"});
    EXPECT_EQ(shot.exit_code, 0) << shot.err;
    ASSERT_TRUE(fs::exists(work.path("shot.png"))) << "the installed talvo hands over to talvo-desktop beside it";
    EXPECT_GT(fs::file_size(work.path("shot.png")), 0u);
#endif

#ifdef GDB_MULTIARCH
    // talvo --gdb 1234 ...; gdb-multiarch hello/build/hello.elf -ex ... -ex 'target remote :1234'
    TalvoWaitingForGdb waiting({"--gdb", "0", "--headless", "--semihosting", "hello/build/hello.elf"}, talvo,
                               work.path(""));
    // Port 0 was asked for, so the port in use has to be read back; 0 here means none was
    // obtained.
    ASSERT_NE(waiting.port(), 0) << waiting.error_output();
    const std::string session =
        run_gdb(work.path("hello/build/hello.elf"), waiting.port(), {"break main", "continue", "next", "continue"});
    // Collected only after the GDB session, whose last continue lets the guest run to its exit.
    const TalvoRun debugged = waiting.finish();
    EXPECT_TRUE(std::regex_search(session, std::regex(R"(Breakpoint 1, main \(\) at .*hello\.c:)"))) << session;
    // GDB prints exit codes in octal with two digits, so 3 appears as 03.
    EXPECT_NE(session.find("[Inferior 1 (Remote target) exited with code 03]"), std::string::npos) << session;
    EXPECT_EQ(debugged.exit_code, 3) << debugged.err;
    EXPECT_EQ(debugged.out, "Hello from the guest! 1 arguments: [hello/build/hello.elf]\n");
#endif
#endif
}

}  // namespace

}  // namespace talvo
