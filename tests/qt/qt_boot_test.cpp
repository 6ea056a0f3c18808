// Whole runs in the desktop front end: the Loader, a boot of the demo shown in the window, the
// key X, an illegal instruction's message box, and the talvo executable itself.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qt/child_process.h"
#include "tools/boot_image.h"

namespace talvo {

namespace {

// Runs whole processes and judges them from outside, by whether they exited, their exit code and
// the text they printed. Most tests start the QT_PROBE helper with a scenario name and an
// argument, and its driver plays the user; the last demo test starts the talvo executable itself
// and examines its screenshot. Files a test needs or produces go in a scratch directory made for
// that test. The tests that boot the demo are compiled only where DEMO_IP_BIN is defined.
ChildResult probe(const std::vector<std::string>& args)
{
    return run_child(QT_PROBE, args, {"QT_QPA_PLATFORM=offscreen"});
}

bool has(const ChildResult& result, const std::string& text) { return result.output.find(text) != std::string::npos; }

class QtBoot : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.isValid()); }

    std::string path(const char* name) const { return QDir(scratch.path()).filePath(name).toStdString(); }

    // IP.BIN and a plain PROG.BIN holding `program`, in the scratch directory.
    std::string boot_files(const std::vector<uint8_t>& program)
    {
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a string.
        EXPECT_TRUE(write_whole_file(path("IP.BIN"), make_ip_bin("PROG.BIN")));
        EXPECT_TRUE(write_whole_file(path("PROG.BIN"), program));
        return path("IP.BIN");
    }

    // Deletes the directory along with the fixture, so paths from path() are valid only during the
    // test.
    QTemporaryDir scratch;
};

TEST_F(QtBoot, RunWithAnEmptyPathShowsTheOpenErrorAndEndsWithTheLoadFailureCode)
{
    const ChildResult result = probe({"loader", ""});
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exit_code, 4) << result.output;
    EXPECT_TRUE(has(result, "loader shown")) << result.output;
    EXPECT_TRUE(has(result, "box: Error | Error opening IP.BIN | critical")) << result.output;
}

TEST_F(QtBoot, AnIllegalInstructionShowsItsBoxAndEndsWithZero)
{
    // The boot code jumps to the program, whose first word 0x0000 is no instruction.
    const ChildResult result = probe({"boot-plain", boot_files({0x00, 0x00, 0x09, 0x00})});
    EXPECT_TRUE(result.exited) << result.output;
    // Unlike a load failure, which ends with 4, a program stopped by an illegal instruction still
    // ends with 0.
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(has(result, "box: Error | Illegal Opcode | critical")) << result.output;
}

#ifdef DEMO_IP_BIN
TEST_F(QtBoot, TheDemoChosenInTheLoaderIsShownAndKeyXEndsItWithZero)
{
    const ChildResult result = probe({"loader", DEMO_IP_BIN});
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(has(result, "loader shown")) << result.output;
    // The first word comes from the captured picture and the second from grabbing the widget, so
    // both the frame and its painting are checked.
    EXPECT_TRUE(has(result, "frame: non-black; painted: yes")) << result.output;
    EXPECT_FALSE(has(result, "box:")) << result.output;
}

TEST_F(QtBoot, KeyXEndsTheWaitForARemoteDebugger)
{
    const ChildResult result = probe({"gdb", DEMO_IP_BIN});
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // The match stops at the colon, so the port number is not checked.
    EXPECT_TRUE(has(result, "talvo: waiting for a debugger on 127.0.0.1:")) << result.output;
}

TEST_F(QtBoot, TheExecutableWritesTheDemoFrameItShowed)
{
    const std::string shot = path("shot.png");
    // No driver releases X here, so the block limit is what ends the run.
    const ChildResult result =
        run_child(TALVO_EXECUTABLE, {"--max-blocks", "3000000", "--screenshot", shot, DEMO_IP_BIN},
                  {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull()) << result.output;
    int lit = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            // The mask drops the alpha byte, without which opaque black would count as lit.
            lit += (image.pixel(x, y) & 0xFFFFFF) != 0;
        }
    }
    // Sampling every fourth pixel both ways looks at 1/16 of them, so 1/32 of the area means half
    // the samples: at 640 x 480, more than 9600 of 19200.
    EXPECT_GT(lit, image.width() * image.height() / 32) << "most of the frame is lit";
}
#else
TEST_F(QtBoot, TheDemoIsNotBuilt)
{
    GTEST_SKIP() << "built without the guest programs (TALVO_BUILD_GUEST=OFF): no demo to boot";
}
#endif

}  // namespace

}  // namespace talvo
