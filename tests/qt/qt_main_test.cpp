// qt_main in a process of its own: the process ends when the emulation returns, with its result
// as the exit code, after whatever the emulation did on its way out, and with nothing left to
// hang or crash at exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qt/child_process.h"

namespace talvo {

namespace {

ChildResult probe(const std::vector<std::string>& args)
{
    return run_child(QT_PROBE, args, {"QT_QPA_PLATFORM=offscreen"});
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        count++;
    }
    return count;
}

TEST(QtMain, EndsWithTheEmulationsResult)
{
    for (const char* code : {"0", "7", "255"}) {
        SCOPED_TRACE(code);
        const ChildResult result = probe({"return", code});
        EXPECT_TRUE(result.exited) << result.output;
        EXPECT_EQ(result.exit_code, std::atoi(code)) << result.output;
    }
}

// The entry point adds run-end work (the screenshot) before qt_main; start-up runs it once when
// the emulation ends, after the box of a failed stage, and the exit flushes what it wrote.
TEST(QtMain, RunEndWorkRunsOnceBeforeTheProcessEnds)
{
    const ChildResult result = probe({"run-end", "/nonexistent-talvo-directory/IP.BIN"});
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exit_code, 4) << result.output;
    const size_t box = result.output.find("box: Error | Error opening IP.BIN | critical");
    const size_t work = result.output.find("run-end work ran");
    ASSERT_NE(box, std::string::npos) << result.output;
    ASSERT_NE(work, std::string::npos) << result.output;
    EXPECT_LT(box, work);
    EXPECT_EQ(count_of(result.output, "run-end work ran"), 1u) << result.output;
}

TEST(QtMain, MessageBoxWaitsForTheUserThenTheRunGoesOn)
{
    const ChildResult result = probe({"box"});
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const size_t box = result.output.find("box: Error | Illegal Opcode | critical");
    const size_t returned = result.output.find("message box returned");
    ASSERT_NE(box, std::string::npos) << result.output;
    ASSERT_NE(returned, std::string::npos) << result.output;
    EXPECT_LT(box, returned);
}

TEST(QtMain, ClosingTheWindowEndsTheRunAtTheNextMessageCheck)
{
    const ChildResult result = probe({"close"});
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("close accepted: no; window visible: yes"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("key-up of X"), std::string::npos) << result.output;
}

// Without a display the window system cannot start: a clear word and the exit code of a wrong
// invocation, not Qt's abort.
TEST(QtMain, WithoutADisplayAsksForHeadless)
{
    const ChildResult result = run_child(QT_PROBE, {"return", "0"}, {"QT_QPA_PLATFORM=xcb", "DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exit_code, 2) << result.output;
    EXPECT_NE(result.output.find("Run with --headless"), std::string::npos) << result.output;
}

// The desktop executable itself, for every way a display can be missing: Talvo's own word alone,
// without the plugin lines Qt prints on its way to giving up.
TEST(QtMain, WithoutADisplayOnlyTalvoSpeaks)
{
    const struct {
        std::vector<std::string> environment;
        const char* reason;
    } cases[] = {
        {{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {{"QT_QPA_PLATFORM", "DISPLAY=:97", "WAYLAND_DISPLAY"}, "the display :97 does not answer"},
        {{"QT_QPA_PLATFORM=xcb", "DISPLAY", "WAYLAND_DISPLAY"}, "the window system \"xcb\" (QT_QPA_PLATFORM) cannot start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const ChildResult result = run_child(TALVO_DESKTOP_EXECUTABLE, {"--plain", "/nonexistent-talvo-dir/IP.BIN"},
                                             c.environment);
        EXPECT_TRUE(result.exited) << result.output;
        EXPECT_EQ(result.exit_code, 2) << result.output;
        EXPECT_EQ(result.output, std::string("talvo: cannot open a window: no usable display (") + c.reason +
                                     "). Run with --headless to go without one.\n");
    }
}

}  // namespace

}  // namespace talvo
