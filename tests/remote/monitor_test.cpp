// The stub's reverse packets and monitor commands without a socket: what is announced with and
// without a history, bs and bc through it, the start of the history in the stop reply, a client's
// write starting a new history, and every monitor command's text (an unknown one and a bad file
// included), never an error reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "history/history.h"
#include "memory/memory_access.h"
#include "remote/gdb_stub.h"
#include "remote_machine.h"
#include "scratch_dir.h"
#include "translator/translator.h"

namespace talvo {

namespace {

// The cast matters where char is signed: the bytes of a letter such as é are negative there and
// would index before the start of the table. 'h', 0x68, becomes "68".
std::string hex_of(const std::string& text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
        out.push_back(digits[static_cast<uint8_t>(c) & 15]);
    }
    return out;
}

// Takes two digits per character; the loop condition drops an odd digit at the end instead of
// reading past it.
std::string text_of(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Adds instruction counting and a small program to the remote machine. The count starts from zero
// for each test, so the tests can compare it with absolute numbers.
class MonitorTest : public RemoteMachine {
protected:
    void SetUp() override
    {
        RemoteMachine::SetUp();
        set_instruction_counting(true);
        set_instructions_retired(0);
        // ADD #1,R1 three times, then a branch to itself.
        put_code(0x8C010000, {0x7101, 0x7101, 0x7101, 0xAFFE, 0x0009});
        // 0xAFFE has displacement -2, so BRA goes to its own address + 4 - 4, and stepping past
        // the three additions stays inside the program.
        cpu.pc = 0x8C010000;
    }
    void TearDown() override
    {
        // Counting is global state, so it is switched off and zeroed before the base class takes
        // the machine down.
        set_instruction_counting(false);
        set_instructions_retired(0);
        RemoteMachine::TearDown();
    }

    // The command travels as hex digits and so does its answer. Even a command that fails must
    // answer with text, since an error reply would hide the reason from the user.
    std::string monitor(GdbStub& stub, const std::string& command)
    {
        const auto reply = stub.handle("qRcmd," + hex_of(command));
        EXPECT_TRUE(reply.has_value());
        EXPECT_FALSE(reply->starts_with("E")) << command;
        return text_of(reply.value_or(""));
    }
};

// A stub without a history answers bs and bc with an empty reply, the protocol's way of saying
// they are not supported. With one set they behave like other resume packets: no reply, and an
// action to collect.
TEST_F(MonitorTest, ReversePacketsOnlyWithAHistory)
{
    GdbStub without;
    EXPECT_EQ(std::string::npos, without.handle("qSupported")->find("Reverse"));
    EXPECT_EQ("", *without.handle("bs"));
    EXPECT_EQ("", *without.handle("bc"));
    EXPECT_EQ("no history is recorded (--history-budget 0)\n", monitor(without, "history"));

    History history;
    GdbStub stub;
    stub.set_history(&history);
    EXPECT_NE(std::string::npos, stub.handle("qSupported")->find(";ReverseStep+;ReverseContinue+"));
    EXPECT_FALSE(stub.handle("bs").has_value());
    EXPECT_EQ(ResumeAction::step_back, stub.take_resume());
    EXPECT_FALSE(stub.handle("bc").has_value());
    EXPECT_EQ(ResumeAction::run_back, stub.take_resume());
    EXPECT_EQ("", *stub.handle("bx"));
    EXPECT_EQ("T05thread:01;replaylog:begin;", stub.stop_reply(StopEvent{StopEvent::Kind::history_begin, {}}));
}

TEST_F(MonitorTest, AWriteByTheClientStartsANewHistory)
{
    History history;
    GdbStub stub;
    stub.set_history(&history);
    // Two steps give the history something to go back to, so that the writes below have a past to
    // discard.
    history.step();
    history.step();
    ASSERT_EQ(2u, retired_instructions);
    // The first 44 characters end at "backwards"; the rest of the line is not checked.
    EXPECT_EQ("instructions 0 to 2 can be reached backwards", monitor(stub, "history").substr(0, 44));
    // One packet of each writing kind. The G has 16 * 8 digits, so it sets R0 to R15 to zero and
    // stops before PC.
    for (const std::string& packet : std::vector<std::string>{"P1=05000000", "M8c800000,1:07", "G" + std::string(8 * 16, '0')}) {
        history.step();
        const uint64_t now = retired_instructions;
        ASSERT_EQ("OK", *stub.handle(packet)) << packet;
        // The history must begin at the current count: going back across the client's write and
        // replaying would not reproduce it.
        EXPECT_EQ(now, history.first()) << packet;
        EXPECT_FALSE(history.step_back()) << packet << ": nothing before the write";
        cpu.pc = 0x8C010000;
    }
}

TEST_F(MonitorTest, EveryCommandAnswersWithText)
{
    History history;
    GdbStub stub;
    stub.set_history(&history);
    history.step();
    EXPECT_NE(std::string::npos, monitor(stub, "help").find("monitor save-state FILE"));
    EXPECT_EQ(monitor(stub, "help"), monitor(stub, ""));
    EXPECT_EQ("1 instructions retired\n", monitor(stub, "instructions"));
    EXPECT_EQ("unknown monitor command \"rewind\"; monitor help lists them\n", monitor(stub, "rewind 10"));
    EXPECT_EQ("monitor save-state needs a file name\n", monitor(stub, "save-state"));
    EXPECT_EQ("the monitor command did not arrive whole; try again\n", text_of(*stub.handle("qRcmd,6865l")));

    ScratchDir dir;
    // The space and the accented letter show that the whole rest of the line is the file name and
    // that its bytes pass through unchanged.
    const std::string path = dir.path("a state é.state");
    EXPECT_EQ("state saved to " + path + "\n", monitor(stub, "save-state " + path));
    const CpuContext saved = cpu;
    // Registers, memory and the instruction count all move away from the saved state, so each
    // check after loading proves something was restored.
    history.step();
    history.step();
    write32(0x8C800000, 0x12345678);
    // The extra space before the name and the one after it are not part of the file name.
    EXPECT_EQ("state loaded from " + path + "; the history starts here\n", monitor(stub, "load-state  " + path + " "));
    EXPECT_EQ(saved.r[1], cpu.r[1]);
    EXPECT_EQ(saved.pc, cpu.pc);
    EXPECT_EQ(0u, read32(0x8C800000));
    EXPECT_EQ(1u, retired_instructions);
    // The steps recorded before loading belong to another course of events, so the history
    // restarts at the restored count of 1.
    EXPECT_EQ(1u, history.first());

    const std::string missing = dir.path("none.state");
    EXPECT_EQ(missing + ": cannot open it (No such file or directory)\n", monitor(stub, "load-state " + missing));
    const std::string junk = dir.write("junk.state", {1, 2, 3, 4});
    const std::string said = monitor(stub, "load-state " + junk);
    EXPECT_TRUE(said.starts_with(junk + ": ")) << said;
    // PC is still the one restored by the earlier load, so a bad file is rejected before the
    // machine is altered.
    EXPECT_EQ(saved.pc, cpu.pc) << "a refused state changes nothing";
    const std::string unwritable = dir.path("no/such/dir/x.state");
    EXPECT_TRUE(monitor(stub, "save-state " + unwritable).starts_with("cannot save the state to " + unwritable + ": "));
}

}  // namespace

}  // namespace talvo
