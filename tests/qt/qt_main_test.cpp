// qt_main in a process of its own: the emulation's result or end_process's code is the exit
// code, from whichever thread the end comes, with nothing left to hang or crash at exit.
#include <gtest/gtest.h>

#include "qt/child_process.h"

namespace {

ChildResult probe(const std::vector<std::string>& args)
{
    return run_child(QT_PROBE, args, {"QT_QPA_PLATFORM=offscreen"});
}

struct EndCase {
    const char* scenario;
    const char* code;
    int expected_code;
    const char* expected_output;  // a line the run must have written; "" for none
};

const EndCase end_cases[] = {
    {"return", "7", 7, ""},
    {"return", "0", 0, ""},
    {"end", "3", 3, "exit hook ran"},
    {"end-during-box", "4", 4, "box: Error | Waiting | critical"},
    {"end-from-gui", "5", 5, "loader shown; ending from the GUI thread"},
};

TEST(QtMain, EndsWithTheExactCodeFromEveryThread)
{
    for (const EndCase& test : end_cases) {
        SCOPED_TRACE(std::string(test.scenario) + " " + test.code);
        const ChildResult result = probe({test.scenario, test.code});
        EXPECT_TRUE(result.exited) << result.output;
        EXPECT_EQ(result.exit_code, test.expected_code) << result.output;
        EXPECT_NE(result.output.find(test.expected_output), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("not reached"), std::string::npos) << result.output;
    }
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

}  // namespace
