// The two executables: `talvo` runs headless without loading any Qt library, and hands a run that
// needs Qt (a window, a screenshot) over to `talvo-desktop` in its own directory, with the same
// arguments and the desktop's exit code; without it, it says so and ends with exit code 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console_session.h"
#include "run_talvo.h"
#include "scratch_dir.h"
#include "tools/boot_image.h"

namespace talvo {

namespace {

// BRA to itself ; NOP: the debugger console waits for a line before it runs anything.
const std::vector<uint8_t> endless_program = {0xFE, 0xAF, 0x09, 0x00};

std::string read_text(const std::string& path)
{
    std::ifstream file(path);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(DesktopHandOver, AHeadlessRunMapsNoQtLibrary)
{
    ScratchDir dir;
    dir.write("PROG", endless_program);
    ConsoleSession talvo({"--debugger", "--headless", "--plain", dir.write("IP.BIN", make_ip_bin("PROG"))}, dir.path(""));
    ASSERT_TRUE(talvo.wait_for_output("== Data ==\n")) << talvo.output() << talvo.errors();
    const std::string proc = "/proc/" + std::to_string(talvo.pid());
    const std::string maps = read_text(proc + "/maps");
    const std::string running = std::filesystem::read_symlink(proc + "/exe").string();
    EXPECT_EQ(running, std::filesystem::canonical(TALVO_EXECUTABLE).string()) << "not handed over";
    ASSERT_NE(maps.find(running), std::string::npos) << "the map lists the executable itself:\n" << maps;
    EXPECT_EQ(maps.find("libQt"), std::string::npos) << maps;
    talvo.type("X\n");
    EXPECT_EQ(talvo.wait_for_exit(), 0);
}

#ifdef TALVO_WITH_QT
// A copy of `talvo` in bin/ of a scratch directory, with whatever desktop front end the test puts
// beside it.
class CopiedTalvo : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string talvo = dir.path("bin/talvo");
    std::string ip_bin;

    void SetUp() override
    {
        std::filesystem::create_directories(dir.path("bin"));
        std::filesystem::copy_file(TALVO_EXECUTABLE, talvo);
        dir.write("PROG", endless_program);
        ip_bin = dir.write("IP.BIN", make_ip_bin("PROG"));
    }

    // A stand-in for the desktop front end: prints its arguments and ends with exit code 7.
    void write_fake_desktop(const std::string& path)
    {
        std::ofstream(path) << "#!/bin/sh\necho \"desktop: $*\"\nexit 7\n";
        chmod(path.c_str(), 0755);
    }
};

TEST_F(CopiedTalvo, WindowAndScreenshotRunsGoToTheDesktopBesideItWithTheSameArgumentsAndItsExitCode)
{
    write_fake_desktop(dir.path("bin/talvo-desktop"));
    const std::vector<std::vector<std::string>> cases = {
        {"--plain", ip_bin},
        {"--headless", "--max-blocks", "10", "--screenshot", "shot.png", ip_bin},
        {"--debugger", "--dump", "8C010000:2:first.bin", ip_bin},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& arg : args) {
            if (!joined.empty()) {
                joined += ' ';
            }
            joined += arg;
        }
        SCOPED_TRACE(joined);
        const TalvoRun result = run_talvo_program(talvo, args, dir.path(""));
        EXPECT_EQ(result.exit_code, 7) << result.err;
        EXPECT_EQ(result.out, "desktop: " + joined + "\n");
    }
}

TEST_F(CopiedTalvo, WithoutTheDesktopBesideItAWindowOrScreenshotRunSaysSoAndEndsWithTwo)
{
    // One in the current directory is not the one beside the executable.
    write_fake_desktop(dir.path("talvo-desktop"));
    std::string reason = "(";
    reason.append(dir.path("bin/talvo-desktop")).append(": No such file or directory)");
    struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{ip_bin}, "talvo: cannot open a window: the desktop front end cannot be started " + reason +
                       ". Run with --headless to go without one.\n"},
        {{"--headless", "--screenshot", "shot.png", ip_bin},
         "talvo: cannot write a screenshot: the desktop front end cannot be started " + reason +
             ". Run without --screenshot.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const TalvoRun result = run_talvo_program(talvo, c.args, dir.path(""));
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
    }
    // Runs that need no Qt do not need it either.
    const TalvoRun headless = run_talvo_program(talvo, {"--headless", "--max-blocks", "10", ip_bin}, dir.path(""));
    EXPECT_EQ(headless.exit_code, 0) << headless.err;
}
#endif

}  // namespace

}  // namespace talvo
