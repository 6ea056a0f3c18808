// Ctrl-C at the debugger's console (talvo --debugger --headless): SIGINT stops a run, a run-to or
// a step-over of a guest that never stops by itself, prints the views and leaves Talvo waiting for
// the next line; while Talvo waits, it ends the session as X does. Lines already piped in are not
// a stop: a script's [F5] runs until the guest stops.
#include <gtest/gtest.h>

#include "console_session.h"
#include "scratch_dir.h"
#include "tools/boot_image.h"

namespace talvo {

namespace {

// 8C010000 BSR 8C010006 ; NOP ; BRA 8C010004 (after the call: never reached)
// 8C010006 MOV.L @(2,PC),R1 ; MOV.L @R1,R0 (one report: D000000 is unmapped) ; BRA 8C01000A (to
// itself, for ever) ; NOP ; NOP ; .long 0x0D000000
const std::vector<uint8_t> report_then_loop_program = {0x01, 0xB0, 0x09, 0x00, 0xFE, 0xAF, 0x02, 0xD1,
                                                       0x12, 0x60, 0xFE, 0xAF, 0x09, 0x00, 0x09, 0x00,
                                                       0x00, 0x00, 0x00, 0x0D};

// 8C010000 MOV.L @(2,PC),R0 (0x80000) ; DT R0 ; BF 8C010002 ; illegal 0xFFFD ; NOP ; NOP ;
// .long 0x80000: about a million steps, several batches of a run, then a stop of its own.
const std::vector<uint8_t> count_down_program = {0x02, 0xD0, 0x10, 0x40, 0xFD, 0x8B, 0xFD, 0xFF,
                                                 0x09, 0x00, 0x09, 0x00, 0x00, 0x00, 0x08, 0x00};

const std::string reported = "message: C010008: Read of unmapped address D000000\n";
const std::string looping = "> 8C01000A     BRA 0xFFE\n";

class DebuggerConsole : public ::testing::Test {
protected:
    ScratchDir dir;

    std::vector<std::string> arguments(const std::vector<uint8_t>& program)
    {
        dir.write("PROG", program);
        return {"--debugger", "--headless", "--plain", "--dump", "8C010000:2:first.bin", dir.write("IP.BIN", make_ip_bin("PROG"))};
    }
};

TEST_F(DebuggerConsole, CtrlCStopsARunARunToAndAStepOverAndTalvoWaitsForTheNextLine)
{
    const struct {
        const char* action;
        const char* script;
    } cases[] = {
        {"F5", "[F5]\n"},
        {"G to an address never reached", "G 8C010004\n"},
        {"F8 on a call that never returns", "R PC 8C010000\n[F8]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ConsoleSession talvo(arguments(report_then_loop_program), dir.path(""));
        talvo.type(c.script);
        size_t at = 0;
        ASSERT_TRUE(talvo.wait_for_output(reported, 0, &at)) << "the run has passed the report:\n" << talvo.output();
        ASSERT_TRUE(talvo.running());
        talvo.interrupt();
        ASSERT_TRUE(talvo.wait_for_output(looping, at)) << "views of the stopped loop:\n" << talvo.output();
        ASSERT_TRUE(talvo.wait_for_output("== Data ==\n", at));
        EXPECT_TRUE(talvo.running()) << "waiting for the next line";
        talvo.type("X\n");
        EXPECT_EQ(talvo.wait_for_exit(), 0);
        EXPECT_EQ(talvo.errors(), "");
        EXPECT_EQ(dir.read("first.bin"), (std::vector<uint8_t>{0x01, 0xB0})) << "the run-end work was done";
    }
}

TEST_F(DebuggerConsole, CtrlCWhileWaitingForALineEndsAsXDoes)
{
    ConsoleSession talvo(arguments(report_then_loop_program), dir.path(""));
    ASSERT_TRUE(talvo.wait_for_output("== Data ==\n")) << talvo.output();
    talvo.interrupt();
    EXPECT_EQ(talvo.wait_for_exit(), 0);
    EXPECT_EQ(talvo.errors(), "");
    EXPECT_EQ(talvo.output().find(reported), std::string::npos) << "nothing ran";
    EXPECT_EQ(dir.read("first.bin"), (std::vector<uint8_t>{0x01, 0xB0})) << "the run-end work was done";
}

// No standard input at all reads as its end: nothing that Talvo opens itself is taken for it.
TEST_F(DebuggerConsole, AClosedStandardInputEndsAsX)
{
    ConsoleSession talvo(arguments(report_then_loop_program), dir.path(""), false);
    EXPECT_EQ(talvo.wait_for_exit(std::chrono::seconds(20)), 0) << talvo.output();
    EXPECT_EQ(talvo.errors(), "");
    EXPECT_EQ(dir.read("first.bin"), (std::vector<uint8_t>{0x01, 0xB0}));
}

TEST_F(DebuggerConsole, LinesAlreadyPipedInDoNotStopARun)
{
    ConsoleSession talvo(arguments(count_down_program), dir.path(""));
    talvo.type("[F5]\nX\n");
    EXPECT_EQ(talvo.wait_for_exit(), 0);
    EXPECT_EQ(talvo.errors(), "Error: Illegal Opcode\n");
    size_t at = 0;
    ASSERT_TRUE(talvo.wait_for_output("message: 8C010006: Illegal instruction 0xFFFD\n", 0, &at)) << talvo.output();
    EXPECT_TRUE(talvo.wait_for_output("R00: 0x00000000      PC:  0x8C010006\n", at)) << talvo.output();
}

}  // namespace

}  // namespace talvo
