// The built-in debugger's breakpoints: B sets and removes them and lists them in the Messages
// window, the Debugger view marks their lines, F5, G and F8 stop before them; and E on code that
// already ran takes effect at the next step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "debugger/command_loop.h"
#include "debugger/commands.h"
#include "debugger/message_log.h"
#include "debugger/views.h"
#include "debugger_machine.h"
#include "memory/memory_access.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"

namespace talvo {

namespace {

constexpr uint32_t PROGRAM = 0x8C010000;

class BreakpointCommand : public DebuggerMachine {
protected:
    void SetUp() override
    {
        DebuggerMachine::SetUp();
        clear_breakpoints();
        cpu.pc = PROGRAM;
    }
    void TearDown() override
    {
        clear_breakpoints();
        DebuggerMachine::TearDown();
    }
    static std::vector<std::string> messages()
    {
        return {message_log_lines().begin(), message_log_lines().end()};
    }
};

TEST_F(BreakpointCommand, BSetsRemovesAndLists)
{
    debugger_open_windows();
    CommandLoopState loop;
    clear_message_log();
    execute_command("B", loop);
    EXPECT_EQ(messages(), std::vector<std::string>{"No breakpoints"});
    for (const char* command : {"B 8C010004", "b 0x8c010000", "B 8C010008", "B 8C010008", "B XYZ", "B 8C010002 9"}) {
        execute_command(command, loop);
    }
    // 8C010008 was set and removed again; "B XYZ" did nothing; a word after an address is left.
    EXPECT_EQ(breakpoint_list(), (std::vector<uint32_t>{0x8C010000, 0x8C010002, 0x8C010004}));
    clear_message_log();
    execute_command("B", loop);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Breakpoint at 8C010000", "Breakpoint at 8C010002",
                                                     "Breakpoint at 8C010004"}));
    EXPECT_EQ(loop.pending, PendingAction::none);
}

TEST_F(BreakpointCommand, TheDebuggerViewMarksBreakpointLines)
{
    put_code(PROGRAM, {0x7001, 0x7001, 0x7001});
    ASSERT_TRUE(add_breakpoint(PROGRAM + 2));
    const std::vector<ViewLine> lines = code_view_lines();
    int marked = 0;
    for (const ViewLine& line : lines) {
        const bool is_breakpoint = line.text.rfind("8C010002", 0) == 0;
        EXPECT_EQ(line.text[8], is_breakpoint ? '*' : ' ') << line.text;
        EXPECT_EQ(line.text.substr(9, 4), "    ") << line.text;
        marked += is_breakpoint ? 1 : 0;
    }
    EXPECT_EQ(marked, 1);
    const std::string out = run_script("B 8C010004\n");
    EXPECT_NE(out.find("  8C010004*    ADD 0x1,R0\n"), std::string::npos) << out;
}

TEST_F(BreakpointCommand, RunsStopBeforeABreakpoint)
{
    // ADD #1,R0 five times, a BSR to a routine that adds 10, then an illegal opcode.
    put_code(PROGRAM, {0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0xB003, 0x0009, 0xFFFD, 0xFFFD, 0xFFFD,
                       0x700A, 0x000B, 0x0009});
    const struct {
        const char* script;
        uint32_t pc;
        uint32_t r0;
    } cases[] = {
        {"B 8C010006\n[F5]\n", 0x8C010006, 3},
        {"B 8C010006\n[F5]\n[F5]\n", 0x8C01000E, 15},  // on from the breakpoint to the end
        {"B 8C010006\nG 8C01000E\n", 0x8C010006, 3},
        {"B 8C010016\nG 8C01000A\n[F8]\n", 0x8C010016, 15},  // F8 over a call stops inside it
        {"B 8C010002\n[F7]\n[F7]\n", 0x8C010004, 2},         // a step is a step
    };
    for (const auto& c : cases) {
        clear_breakpoints();
        std::memset(cpu.r, 0, sizeof cpu.r);
        cpu.pc = PROGRAM;
        stop_flag = 0;
        run_script(c.script);
        EXPECT_EQ(cpu.pc, c.pc) << c.script;
        EXPECT_EQ(cpu.r[0], c.r0) << c.script;
        EXPECT_EQ(stop_flag, 0) << c.script;
    }
}

TEST_F(BreakpointCommand, EnterOnCodeThatRanTakesEffect)
{
    put_code(PROGRAM, {0xE105, 0xFFFD});  // MOV #5,R1
    run_script("[F7]\n");
    ASSERT_EQ(cpu.r[1], 5u);
    // MOV #9,R1 in its place, then back to it and step again.
    run_script("E 8C010000 9\nR PC 8C010000\n[F7]\n");
    EXPECT_EQ(cpu.r[1], 9u) << "the step ran the translation of the old instruction";
}

// A loop of three blocks (ADD #1 to R1, R2, R3 in turn, each then BRA to the next): E on the
// second block drops that block alone, and the next run adds what the new byte says.
TEST_F(BreakpointCommand, EnterDropsOnlyTheBlockItWritesInto)
{
    put_code(PROGRAM, {0x7101, 0xA00D, 0x0009});
    put_code(PROGRAM + 0x20, {0x7201, 0xA00D, 0x0009});
    put_code(PROGRAM + 0x40, {0x7301, 0xAFDD, 0x0009});
    set_block_limit(30);
    ASSERT_EQ(StopReason::block_limit, core_run());
    const uint64_t translated = translator_counts().blocks_translated;

    run_script("E 8C010020 5\n");  // ADD #5,R2
    EXPECT_TRUE(block_cached(PROGRAM));
    EXPECT_FALSE(block_cached(PROGRAM + 0x20));
    EXPECT_TRUE(block_cached(PROGRAM + 0x40));

    set_block_limit(30);
    ASSERT_EQ(StopReason::block_limit, core_run());
    set_block_limit(0);
    EXPECT_EQ(cpu.r[2], 10u + 50u);
    EXPECT_EQ(translated + 1, translator_counts().blocks_translated) << "only the written block is made again";
}

}  // namespace

}  // namespace talvo
