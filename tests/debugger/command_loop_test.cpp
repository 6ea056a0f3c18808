// The command loop driven through the headless console (one action per line) and the key
// queues: keys, the run in batches, step-over, run-to, and every command of the command box.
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
#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"

namespace talvo {

namespace {

// The tables below spell out expected addresses as literals, so moving PROGRAM means changing them
// too. With counting placed here, the illegal opcode sits at 0x8C010006, and a run that reaches it
// leaves R0 at 3.
constexpr uint32_t PROGRAM = 0x8C010000;
// ADD #1,R0 three times, then an illegal opcode.
const std::vector<uint16_t> counting = {0x7001, 0x7001, 0x7001, 0xFFFD};
// MOV.L @(1,PC),R1 ; loop: MOV.L R0,@R1 ; BRA loop ; NOP ; .long 0xB4000000 (the expansion port).
const std::vector<uint16_t> port_writer = {0xD101, 0x2102, 0xAFFD, 0x0009, 0x0000, 0xB400};

// Scripts go in through run_script and results are read from the global cpu, stop_flag, message
// log and view state. Since these are shared, tables that run guest code call restart before each
// row, and tests that start from special registers set them afterwards.
class DebuggerLoop : public DebuggerMachine {
protected:
    void SetUp() override
    {
        DebuggerMachine::SetUp();
        // The base SetUp has to come first, so that PC is chosen on a machine that is already
        // prepared.
        cpu.pc = PROGRAM;
    }
    void TearDown() override
    {
        // One test installs press_enter_once under this name. Putting zero_io back after every
        // test keeps a later guest write to the port from queueing an Enter key.
        register_io_handler("Expansion Port", zero_io);
        DebuggerMachine::TearDown();
    }

    // The fresh state each case of a table starts from.
    static void restart(uint32_t pc)
    {
        // Only the general registers, PC, stop_flag and the log are reset. Guest memory, the key
        // queues and the other CPU registers carry over from row to row, and a test that needs R3
        // must set it after this call.
        std::memset(cpu.r, 0, sizeof cpu.r);
        cpu.pc = pc;
        stop_flag = 0;
        clear_message_log();
    }
};

// The first guest write to the expansion port presses Enter in the Data window, with a command
// in the box that would set R5 if it were executed.
bool enter_queued = false;
// Queueing the key from inside an I/O write makes it arrive while guest code is running, which a
// script line cannot do. The port_writer loop writes again and again, so enter_queued limits this
// to one key; each row must clear the flag before it starts.
uint32_t press_enter_once(uint32_t, uint32_t, uint8_t, bool is_read)
{
    if (!is_read && !enter_queued) {
        enter_queued = true;
        headless_set_command_text("R R5 77");
        headless_queue_key_up(virtual_key::enter, WindowId::data);
    }
    return 0;
}

// Runs that are not told to stop earlier end at the illegal opcode, so PC and R0 together show how
// far execution got. An argument that is not a number, as in "G ZZ", gives the same result as a
// plain G, and "G 8C010000" stops at once with R0 0 because PC is already there.
TEST_F(DebuggerLoop, RunsAndRunTo)
{
    put_code(PROGRAM, counting);
    const struct {
        const char* script;
        uint32_t pc;
        uint32_t r0;
    } cases[] = {
        {"[F5]", 0x8C010006, 3},       {"G", 0x8C010006, 3},           {"G 0", 0x8C010006, 3},
        {"g", 0x8C010006, 3},          {"G ZZ", 0x8C010006, 3},        {"GO 0", 0x8C010006, 3},
        {"G 8C010004", 0x8C010004, 2}, {"g 0x8c010002", 0x8C010002, 1}, {"G 8C010000", 0x8C010000, 0},
        {"GABCDEFGHIJKL", PROGRAM, 0},  // a first word longer than 11 characters is refused
    };
    for (const auto& c : cases) {
        restart(PROGRAM);
        run_script(std::string(c.script) + "\n");
        EXPECT_EQ(cpu.pc, c.pc) << c.script;
        EXPECT_EQ(cpu.r[0], c.r0) << c.script;
        EXPECT_EQ(stop_flag, 0) << c.script;
    }
}

// PC must stay on the illegal opcode rather than move past it, and the run must hand back
// stop_flag as 0 even though an error ended it.
TEST_F(DebuggerLoop, GuestErrorStopsTheRunAndTheViewsShowIt)
{
    put_code(PROGRAM, counting);
    const std::string out = run_script("[F5]\n");
    EXPECT_EQ(std::vector<std::string>(message_log_lines().begin(), message_log_lines().end()),
              std::vector<std::string>{"8C010006: Illegal instruction 0xFFFD"});
    const size_t message = out.find("message: 8C010006: Illegal instruction 0xFFFD\n");
    // This has to be an ASSERT: substr with npos would throw. Cutting the output at the message
    // also keeps the views printed before the run from satisfying the searches below.
    ASSERT_NE(message, std::string::npos) << out;
    const std::string after = out.substr(message);
    EXPECT_NE(after.find("R00: 0x00000003      PC:  0x8C010006\n"), std::string::npos) << after;
    EXPECT_NE(after.find("  8C010004     ADD 0x1,R0\n> 8C010006     ????\n"), std::string::npos) << after;
    EXPECT_EQ(stop_flag, 0);
}

// The five code pieces lie 0x100 apart so that PC alone tells where a step ended. JMP @R3 goes to
// 0x8C010200, whose BRA leads back to 0x8C010104, the address F8 waits for, without any return
// instruction.
TEST_F(DebuggerLoop, StepAndStepOver)
{
    put_code(0x8C010100, {0x432B, 0x0009});          // JMP @R3 ; NOP
    put_code(0x8C010200, {0xE607, 0xAF7F, 0x0009});  // MOV #7,R6 ; BRA 0x8C010104 ; NOP
    put_code(0x8C010300, {0xB07E, 0x0009});          // BSR 0x8C010400 ; NOP
    put_code(0x8C010400, {0xE105, 0x000B, 0x0009});  // MOV #5,R1 ; RTS ; NOP
    put_code(0x8C010500, {0x7001, 0x7001});          // ADD #1,R0 ; ADD #1,R0
    const struct {
        const char* script;
        uint32_t pc;
        uint32_t end_pc;
        int changed_register;
        uint32_t value;
        uint8_t stop_flag;
    } cases[] = {
        {"[F8]", 0x8C010300, 0x8C010304, 1, 5, 0},     // BSR: runs to the return
        {"[F8]", 0x8C010100, 0x8C010104, 6, 7, 0},     // JMP: runs until PC = its address + 4
        {"S\n[F8]", 0x8C010500, 0x8C010502, 0, 1, 0},  // ADD: one step, stop_flag cleared
        {"S\n[F7]", 0x8C010500, 0x8C010502, 0, 1, 1},  // F7 leaves stop_flag alone
        {"[F7]", 0x8C010300, 0x8C010400, 1, 0, 0},     // F7 on BSR: the call and its delay slot
    };
    // The S in two scripts sets stop_flag to 1 beforehand, which makes visible that F8 clears it
    // and F7 does not. In the last row R1 is still 0 because F7 enters the routine at 0x8C010400
    // without running its MOV #5,R1.
    for (const auto& c : cases) {
        restart(c.pc);
        cpu.r[3] = 0x8C010200;
        run_script(std::string(c.script) + "\n");
        EXPECT_EQ(cpu.pc, c.end_pc) << c.script << " at " << std::hex << c.pc;
        EXPECT_EQ(cpu.r[c.changed_register], c.value) << c.script << " at " << std::hex << c.pc;
        EXPECT_EQ(stop_flag, c.stop_flag) << c.script << " at " << std::hex << c.pc;
    }
}

// The rows fit three patterns: first hex digit B, first 0 with last 3, or first 4 with last B. The
// middle digits do not matter, so TAS.B (0x411B) and PREF (0x0083) count as calls although they do
// not branch. RTS (0x000B) and BRA (0xA123) do not count.
TEST_F(DebuggerLoop, IsCallInstructionLooksAtTheNibblesOnly)
{
    const struct {
        uint16_t opcode;
        bool call;
    } cases[] = {
        {0xB123, true},  {0x0303, true},  {0x0023, true},  {0x410B, true}, {0x412B, true}, {0x411B, true},
        {0x0083, true},  {0x00F3, true},  {0x0009, false}, {0x7001, false}, {0xA123, false}, {0x000B, false},
        {0x4023, false}, {0x0203, true},  {0xF00B, false},
    };
    for (const auto& c : cases) {
        put_code(PROGRAM, {c.opcode});
        EXPECT_EQ(is_call_instruction(), c.call) << std::hex << c.opcode;
    }
}

// None of the three runs can end by itself: the guest loops at PROGRAM + 2, and neither the G
// target nor the address F8 waits for is reached. Only the key queued by press_enter_once gets the
// test out.
TEST_F(DebuggerLoop, AnyKeyUpEndsARunWithoutBeingActedOn)
{
    put_code(PROGRAM, port_writer);
    put_code(0x8C010100, {0x432B, 0x0009});  // JMP @R3 ; NOP, into the endless loop
    register_io_handler("Expansion Port", press_enter_once);
    const struct {
        const char* script;
        uint32_t pc;
    } cases[] = {
        {"[F5]", PROGRAM},
        {"G 8C020000", PROGRAM},  // never reached
        {"[F8]", 0x8C010100},     // PC + 4 never comes
    };
    for (const auto& c : cases) {
        restart(c.pc);
        cpu.r[3] = PROGRAM;
        enter_queued = false;
        run_script(std::string(c.script) + "\n");
        // Without this check the row could pass although the guest never reached its port write.
        // PC is tested as a range because the run may stop at different points of the loop,
        // between PROGRAM + 2 and the delay slot at PROGRAM + 6.
        EXPECT_TRUE(enter_queued) << c.script;
        EXPECT_EQ(cpu.r[5], 0u) << c.script << ": the key that ended the run was acted on";
        EXPECT_GE(cpu.pc, 0x8C010002u) << c.script;
        EXPECT_LE(cpu.pc, 0x8C010006u) << c.script;
        uint32_t key = 0;
        // The key must also be gone from the queue; if it were left there, the next pass of the
        // loop would execute the text in the box.
        EXPECT_FALSE(platform->windows.next_key_up(WindowId::data, &key)) << c.script;
    }
}

// A BRA to itself brings PC back to PROGRAM after each branch and slot, so the end address is
// exact wherever the limit of 1000 falls.
TEST_F(DebuggerLoop, StepLimitEndsRunsWithoutWindows)
{
    put_code(PROGRAM, {0xAFFE, 0x0009});     // BRA to itself ; NOP
    put_code(0x8C010100, {0x432B, 0x0009});  // JMP @R3 ; NOP
    set_debugger_step_limit(1000);
    for (const char* script : {"[F5]", "G 8C020000", "[F8]"}) {
        // The script text picks the start: "[F8]" begins on the JMP, so that there is something to
        // step over, and the other two begin directly on the endless branch.
        restart(script[1] == 'F' && script[2] == '8' ? 0x8C010100 : PROGRAM);
        cpu.r[3] = PROGRAM;
        run_script(std::string(script) + "\n");
        EXPECT_EQ(cpu.pc, PROGRAM) << script;
        EXPECT_EQ(stop_flag, 0) << script;
    }
}

// An empty script leaves the queues as the only source of actions. If the F7 from Messages had
// won, PC would be 0x8C010002 instead of the end of the run.
TEST_F(DebuggerLoop, KeysOfFourWindowsActAndTheLaterOneWins)
{
    put_code(PROGRAM, counting);
    headless_queue_key_up(virtual_key::f7, WindowId::registers);  // not taken
    headless_queue_key_up(virtual_key::f7, WindowId::messages);
    headless_queue_key_up(virtual_key::f5, WindowId::emulator);  // taken last: the run wins
    run_script("");
    EXPECT_EQ(cpu.pc, 0x8C010006u);
    uint32_t key = 0;
    // The F7 sent to the Registers window is still waiting, which proves it was not read and
    // thrown away. Fetching it here also keeps it out of the second half.
    EXPECT_TRUE(platform->windows.next_key_up(WindowId::registers, &key));

    restart(PROGRAM);
    headless_queue_key_up(virtual_key::f7, WindowId::data);
    headless_queue_key_up(virtual_key::x, WindowId::debugger);  // other keys do nothing
    headless_queue_scroll(0);
    data_view_address = 0;
    run_script("");
    EXPECT_EQ(cpu.pc, 0x8C010002u);
    // Scroll code 0 moves the view back by 8 bytes, and from address 0 the unsigned subtraction
    // wraps to 0xFFFFFFF8.
    EXPECT_EQ(data_view_address, 0xFFFFFFF8u);
}

// X ends the loop at once: no step is taken and the next line is still in the input stream for
// whoever reads it afterwards.
TEST_F(DebuggerLoop, XEndsTheLoopAndLeavesTheRestUnread)
{
    put_code(PROGRAM, counting);
    run_script("x\n[F7]\n");
    EXPECT_EQ(cpu.pc, PROGRAM);
    std::string rest;
    std::getline(input, rest);
    EXPECT_EQ(rest, "[F7]");
}

// Each row pairs a command with a function that makes the same change to a copy of the CPU state.
// Comparing the whole CpuContext then catches a write to the wrong register as well as a missing
// one, and a row with an empty function demands that nothing changes.
TEST_F(DebuggerLoop, RegisterCommands)
{
    cpu.sr = 0x700000F0;
    const struct {
        const char* command;
        void (*expect)(CpuContext& cpu);
    } cases[] = {
        {"R T 3", [](CpuContext& c) { c.sr |= 1; }},
        {"R I 1F", [](CpuContext& c) { c.sr = (c.sr & ~0xF0u) | 0xF0; }},
        {"R I 3", [](CpuContext& c) { c.sr = (c.sr & ~0xF0u) | 0x30; }},
        {"R Q 3", [](CpuContext& c) { c.sr |= SR_Q; }},
        {"R M 2", [](CpuContext&) {}},  // the low bit only: M stays clear
        {"R SR FFFFFFFF", [](CpuContext& c) { c.sr = 0xFFFFFFFF; }},
        {"R FPSCR FFFFFFFF", [](CpuContext& c) { c.fpscr = 0xFFFFFFFF; }},
        {"R GBR 1", [](CpuContext& c) { c.gbr = 1; }},
        {"R VBR 2", [](CpuContext& c) { c.vbr = 2; }},
        {"R SPC 3", [](CpuContext& c) { c.spc = 3; }},
        {"R SSR 4", [](CpuContext& c) { c.ssr = 4; }},
        {"R SGR 5", [](CpuContext& c) { c.sgr = 5; }},
        {"R DBR 6", [](CpuContext& c) { c.dbr = 6; }},
        {"R PR 7", [](CpuContext& c) { c.pr = 7; }},
        {"R MACH 8", [](CpuContext& c) { c.mach = 8; }},
        {"R MACL 9", [](CpuContext& c) { c.macl = 9; }},
        {"R FPUL A", [](CpuContext& c) { c.fpul = 0xA; }},
        {"r pc 8c010000", [](CpuContext& c) { c.pc = 0x8C010000; }},
        {"R R0 0X12", [](CpuContext& c) { c.r[0] = 0x12; }},
        {"R R15 DEADBEEF", [](CpuContext& c) { c.r[15] = 0xDEADBEEF; }},
        {"REG R7 7", [](CpuContext& c) { c.r[7] = 7; }},
        {"R FOO 1", [](CpuContext&) {}},
        {"R R16 1", [](CpuContext&) {}},
        {"R R-1 1", [](CpuContext&) {}},
        {"R R 1", [](CpuContext&) {}},
        {"R PC", [](CpuContext&) {}},  // no value: nothing, whatever an earlier command read
        {"R", [](CpuContext&) {}},
        {"R PC ZZ", [](CpuContext&) {}},
        {"R ABCDEFGHIJKL 1", [](CpuContext&) {}},  // a name longer than 11 characters is refused
    };
    debugger_open_windows();
    for (const auto& c : cases) {
        CpuContext expected = cpu;
        c.expect(expected);
        CommandLoopState loop;
        execute_command(c.command, loop);
        EXPECT_EQ(std::memcmp(&cpu, &expected, sizeof cpu), 0) << c.command;
        cpu = CpuContext{};
        cpu.sr = 0x700000F0;
    }
}

// D tries a register name and a hexadecimal number; if neither fits, the view address stays as it
// was. The start value 0x5555 makes such a refusal visible.
TEST_F(DebuggerLoop, DataAndEnterCommands)
{
    cpu.r[15] = 0x8C001234;
    const struct {
        const char* command;
        uint32_t address;
    } data_cases[] = {
        {"D 8C000000", 0x8C000000}, {"d r15", 0x8C001234}, {"D A", 0xA},         {"DUMP 10", 0x10},  // "%X" reads as far as it can: FOO is 0xF
        {"D 0X20", 0x20},           {"D R16", 0x5555},     {"D R-1", 0x5555},    {"D", 0x5555},
        {"D RX", 0x5555},           {"D FOO", 0xF},        {"D QUUX", 0x5555},   {"DABCDEFGHIJKL 5", 0x5555},
    };
    debugger_open_windows();
    CommandLoopState loop;
    for (const auto& c : data_cases) {
        data_view_address = 0x5555;
        execute_command(c.command, loop);
        EXPECT_EQ(data_view_address, c.address) << c.command;
        // Comparing the address at the start of the window's first line with freshly built lines
        // shows that the command redrew the window, not just that it changed the variable.
        EXPECT_EQ(headless_view(WindowId::data).front().text.substr(0, 8), data_view_lines().front().text.substr(0, 8));
    }

    const struct {
        const char* command;
        uint32_t address;
        uint32_t byte;
    } enter_cases[] = {
        {"E 8C020000 1FF", 0x8C020000, 0xFF},
        {"e 8c020001 0x12", 0x8C020001, 0x12},
        {"E 8C020002", 0x8C020002, 0xAA},  // no value: nothing written
        {"E", 0x8C020000, 0xFF},
    };
    // Row order matters here: the bare "E" expects the 0xFF that the first row wrote, cut down
    // from 0x1FF. The byte at 0x8C020002 is set to 0xAA each time so that the row without a value
    // can show it was left alone.
    for (const auto& c : enter_cases) {
        write8(0x8C020002, 0xAA);
        execute_command(c.command, loop);
        EXPECT_EQ(read8(c.address), c.byte) << c.command;
    }
    EXPECT_EQ(loop.pending, PendingAction::none);
    EXPECT_FALSE(loop.exit_request);
}

// The four windows are shown again before each row, so a malformed command such as "WR0" must
// leave them all visible. Both the show_ flags and the headless windows are checked, because a
// command could change one and forget the other.
TEST_F(DebuggerLoop, WindowCommands)
{
    const struct {
        const char* command;
        bool registers, code, data, messages;
    } cases[] = {
        {"WR 0", false, true, true, true}, {"wr 0", false, true, true, true}, {"WR0", true, true, true, true},
        {"WX 1", true, true, true, true},  {"WR 2", true, true, true, true},  {"WC 0", true, false, true, true},
        {"WD 0", true, true, false, true}, {"WM 0", true, true, true, false}, {"W", true, true, true, true},
    };
    debugger_open_windows();
    for (const auto& c : cases) {
        CommandLoopState loop;
        for (const char* show : {"WR 1", "WC 1", "WD 1", "WM 1"}) {
            execute_command(show, loop);
        }
        execute_command(c.command, loop);
        EXPECT_EQ(show_registers, c.registers) << c.command;
        EXPECT_EQ(show_code, c.code) << c.command;
        EXPECT_EQ(show_data, c.data) << c.command;
        EXPECT_EQ(show_messages, c.messages) << c.command;
        EXPECT_EQ(headless_window_shown(WindowId::registers), c.registers) << c.command;
        EXPECT_EQ(headless_window_shown(WindowId::debugger), c.code) << c.command;
        EXPECT_EQ(headless_window_shown(WindowId::data), c.data) << c.command;
        EXPECT_EQ(headless_window_shown(WindowId::messages), c.messages) << c.command;
    }
}

// The start values are picked to differ from the reset state, so that the checks after the table
// can see ZAP restore them. G only records a pending action here; no guest code runs, as the loop
// that would carry it out is not started.
TEST_F(DebuggerLoop, OtherCommandsAndTheEmptiedBox)
{
    cpu.r[0] = 0x77;
    cpu.sr = 0x300000F1;
    cpu.fpscr = 0;
    cpu.vbr = 0x100;
    debugger_open_windows();
    // The string must outlive the table, which keeps only its c_str() pointer. S still acts on a
    // word this long, unlike G, D and R, which refuse a first word or name of more than 11
    // characters.
    const std::string long_stop(150, 'S');  // only the first 99 characters are read
    const struct {
        const char* command;
        PendingAction pending;
        bool exit;
        uint8_t stop;
    } cases[] = {
        {"Q", PendingAction::none, false, 0},    {"", PendingAction::none, false, 0},
        {"F", PendingAction::none, false, 0},    {"s", PendingAction::none, false, 1},
        {"G", PendingAction::run, false, 0},     {"G 8C010000", PendingAction::run_to, false, 0},
        {"X", PendingAction::none, true, 0},     {"ZAP", PendingAction::none, false, 0},
        {long_stop.c_str(), PendingAction::none, false, 1},
    };
    for (const auto& c : cases) {
        stop_flag = 0;
        CommandLoopState loop;
        headless_set_command_text(c.command);
        execute_command_box(loop);
        // The box is emptied whatever it held, including unknown commands and an empty text.
        EXPECT_EQ(platform->debugger.command_text(), "") << c.command;
        EXPECT_EQ(loop.pending, c.pending) << c.command;
        EXPECT_EQ(loop.exit_request, c.exit) << c.command;
        EXPECT_EQ(stop_flag, c.stop) << c.command;
    }
    // ZAP acted as Z: the reset values, the rest kept.
    EXPECT_EQ(cpu.sr, RESET_SR);
    EXPECT_EQ(cpu.pc, RESET_PC);
    EXPECT_EQ(cpu.vbr, RESET_VBR);
    EXPECT_EQ(cpu.fpscr, RESET_FPSCR);
    // R0 is the counterpart to the reset values above: Z leaves general registers alone.
    EXPECT_EQ(cpu.r[0], 0x77u);
}

}  // namespace

}  // namespace talvo
