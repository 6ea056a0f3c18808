// A whole session through a scripted connection: breakpoints, steps, watchpoints, interrupts,
// acknowledgements, kill, detach and a lost client, on both backends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "memory/watchpoints.h"
#include "platform/headless/headless_platform.h"
#include "remote/gdb_session.h"
#include "remote/packet_framing.h"
#include "remote_machine.h"
#include "support/stop_reason_print.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"

namespace talvo {

namespace {

// Hands the session one chunk of the script at every other read, nothing at the reads between (as
// bytes arrive over time); then reports the client gone (or, with keep_open, nothing more). While
// the guest runs, a client sends nothing but an interrupt or its close: the watch of a running
// machine sees bytes waiting only then. The watch waits on another thread, hence the lock.
class ScriptedConnection final : public DebugConnection {
public:
    explicit ScriptedConnection(std::vector<std::string> chunks, bool keep_open = false)
        : chunks_(std::move(chunks)), keep_open_(keep_open)
    {
    }

    long read_some(uint8_t* buffer, size_t size) override
    {
        const std::lock_guard lock(mutex_);
        if (pause_) {
            pause_ = false;
            return 0;
        }
        pause_ = true;
        if (next_ == chunks_.size()) {
            return keep_open_ ? 0 : -1;
        }
        std::string& chunk = chunks_[next_];
        const size_t count = std::min(chunk.size(), size);
        std::copy(chunk.begin(), chunk.begin() + static_cast<long>(count), buffer);
        chunk.erase(0, count);
        if (chunk.empty()) {
            next_++;
        }
        return static_cast<long>(count);
    }
    bool wait_readable(int) override
    {
        {
            const std::lock_guard lock(mutex_);
            if (next_ == chunks_.size() ? !keep_open_ : chunks_[next_].front() == '\x03') {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    bool write_all(const char* data, size_t size) override
    {
        const std::lock_guard lock(mutex_);
        sent.append(data, size);
        return true;
    }

    // The payloads of the packets sent, acknowledgements left out.
    std::vector<std::string> replies() const
    {
        std::vector<std::string> payloads;
        PacketReader reader;
        for (const char c : sent) {
            FramingEvent event;
            if (reader.take(static_cast<uint8_t>(c), &event) && event.kind == FramingEvent::Kind::packet) {
                payloads.push_back(event.payload);
            }
        }
        return payloads;
    }

    std::string sent;

private:
    std::mutex mutex_;
    std::vector<std::string> chunks_;
    size_t next_ = 0;
    bool pause_ = false;
    bool keep_open_;
};

std::string p(const std::string& payload) { return frame_packet(payload); }

std::string reg(uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                  value >> 24);
    return text;
}

constexpr uint32_t CODE = 0x8C010000;
constexpr uint16_t ILLEGAL = 0x0000;
constexpr uint16_t NOP = 0x0009;

// R1 counts 1..5 in a loop, then an illegal instruction.
const std::vector<uint16_t> counting_loop = {
    0xE100,  // 0: MOV #0,R1
    0x7101,  // 2: ADD #1,R1
    0xE205,  // 4: MOV #5,R2
    0x3120,  // 6: CMP/EQ R2,R1
    0x8BFB,  // 8: BF 2
    NOP,     // a
    ILLEGAL, // c
};

class GdbSession : public RemoteMachine, public ::testing::WithParamInterface<TranslatorBackend> {
protected:
    void SetUp() override
    {
        RemoteMachine::SetUp();
        ASSERT_TRUE(set_translator_backend(GetParam()));
        cpu.pc = CODE;
        set_block_limit(20000000);  // a run that goes wrong ends
    }
    void TearDown() override
    {
        set_translator_backend(TranslatorBackend::x86_64);
        RemoteMachine::TearDown();
    }
};

TEST_P(GdbSession, BreakpointStepContinueAndKill)
{
    put_code(CODE, counting_loop);
    ScriptedConnection client({p("Z0,8c010004,2"), p("c"), p("p1"), p("c"), p("p1"), p("s"), p("p10"),
                               p("z0,8c010004,2"), p("c"), p("p10"), p("k")});
    EXPECT_EQ(serve_gdb_client(client, nullptr), StopReason::key_x);
    const std::vector<std::string> expected = {
        "OK",
        "T05thread:01;swbreak:;", reg(1),  // stopped before 0x8c010004, once per pass
        "T05thread:01;swbreak:;", reg(2),
        "T05thread:01;", reg(CODE + 6),  // a step: pc moved by 2
        "OK",
        "T04thread:01;", reg(CODE + 0xC),  // the illegal instruction
    };
    EXPECT_EQ(client.replies(), expected);
    EXPECT_EQ(cpu.r[1], 5u);
}

TEST_P(GdbSession, BreakpointsSetWhileBlocksAreLinkedStopTheLoop)
{
    put_code(CODE, counting_loop);
    // A first run translates and links the loop's blocks; the breakpoint then set inside the loop
    // must still stop it (a linked jump must not run past it).
    set_block_limit(3);
    ASSERT_EQ(core_run(), StopReason::block_limit);
    set_block_limit(0);
    ASSERT_LT(cpu.r[1], 5u);
    const uint32_t before = cpu.r[1];
    ScriptedConnection client({p("Z0,8c010006,2"), p("c"), p("p1"), p("c"), p("p1"), p("k")});
    EXPECT_EQ(serve_gdb_client(client, nullptr), StopReason::key_x);
    const std::vector<std::string> expected = {"OK", "T05thread:01;swbreak:;", reg(before + 1),
                                               "T05thread:01;swbreak:;", reg(before + 2)};
    EXPECT_EQ(client.replies(), expected);
}

TEST_P(GdbSession, WatchpointStopsAfterTheStore)
{
    put_code(CODE, {
                       0xD103,  // 0: MOV.L @(12,PC),R1  (0x8c020000)
                       0xE27B,  // 2: MOV #123,R2
                       0x2122,  // 4: MOV.L R2,@R1
                       0xE301,  // 6: MOV #1,R3
                       0xAFFE,  // 8: BRA 8
                       NOP,     // a
                       0x0000, 0x0000,
                       0x0000, 0x8C02,  // 0x10: the address
                   });
    ScriptedConnection client({p("Z2,8c020000,4"), p("c"), p("p10"), p("m8c020000,4"), p("p3"), p("k")});
    EXPECT_EQ(serve_gdb_client(client, nullptr), StopReason::key_x);
    const std::vector<std::string> expected = {"OK", "T05thread:01;watch:8c020000;", reg(CODE + 6), reg(123),
                                               reg(0)};
    EXPECT_EQ(client.replies(), expected);
}

// The interrupt comes from the client while the guest runs a loop that never ends; only the
// interrupt can stop it (the block limit is a safety net of seconds).
TEST_P(GdbSession, InterruptStopsARunningGuest)
{
    put_code(CODE, {0xAFFE, NOP});  // BRA self
    set_block_limit(2000000000);
    ScriptedConnection client({p("c"), std::string(1, '\x03'), p("p10"), p("c"), std::string(1, '\x03'), p("k")});
    EXPECT_EQ(serve_gdb_client(client, nullptr), StopReason::key_x);
    const std::vector<std::string> expected = {"T02thread:01;", reg(CODE), "T02thread:01;"};
    EXPECT_EQ(client.replies(), expected);
    EXPECT_FALSE(block_limit_reached());
}

TEST_P(GdbSession, DetachLetsTheGuestRunOnToItsEnd)
{
    put_code(CODE, counting_loop);
    ScriptedConnection client({p("Z0,8c010004,2"), p("D")}, true);
    EXPECT_EQ(serve_gdb_client(client, nullptr), StopReason::illegal_instruction);
    EXPECT_EQ(client.replies(), (std::vector<std::string>{"OK", "OK"}));
    EXPECT_EQ(cpu.r[1], 5u) << "the guest ran on to its illegal instruction, past the client's breakpoint";
    EXPECT_EQ(cpu.pc, CODE + 0xC);
}

TEST_P(GdbSession, ALostClientActsAsADetach)
{
    put_code(CODE, counting_loop);
    ScriptedConnection client({p("Z0,8c010004,2"), p("Z2,8c020000,4")});
    EXPECT_EQ(serve_gdb_client(client, nullptr), StopReason::illegal_instruction);
    EXPECT_EQ(cpu.r[1], 5u) << "the guest ran on to its end, past the client's breakpoint";
    EXPECT_EQ(breakpoint_list(), std::vector<uint32_t>{});
    EXPECT_FALSE(watchpoints_set());
}

TEST_P(GdbSession, KeyXEndsTheSessionWhileStopped)
{
    headless_queue_key_up(0x58);
    ScriptedConnection client({}, true);
    EXPECT_EQ(serve_gdb_client(client, nullptr), StopReason::key_x);
    EXPECT_EQ(client.replies(), std::vector<std::string>{"W00"});
}

TEST_P(GdbSession, BlockLimitIsReportedThenATrap)
{
    put_code(CODE, {0xAFFE, NOP});
    set_block_limit(10);
    static int reports = 0;
    reports = 0;
    ScriptedConnection client({p("c"), p("k")});
    EXPECT_EQ(serve_gdb_client(client, [] { reports++; }), StopReason::key_x);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(client.replies(), std::vector<std::string>{"T05thread:01;"});
}

TEST_P(GdbSession, AcknowledgementsBadChecksumsAndNoAckMode)
{
    const std::string bad = "$qC#00";
    ScriptedConnection client({bad, p("qC"), "-", p("QStartNoAckMode"), p("qC"), bad, "$" + std::string(5000, 'q') + "#00",
                               p("q" + std::string(5000, 'x')), p("k")});
    EXPECT_EQ(serve_gdb_client(client, nullptr), StopReason::key_x);
    // -, +QC1, QC1 again for the nak, +OK, then no acknowledgement at all.
    EXPECT_EQ(client.sent, "-+" + p("QC1") + p("QC1") + "+" + p("OK") + p("QC1") + p("E01"));
}

// FPSCR = Z enabled (MOV #4,R0; SHLL8 R0; LDS R0,FPSCR), then 1.0 / 0.0 (FLDI1 FR2; FLDI0 FR3;
// FDIV FR3,FR2).
const std::vector<uint16_t> divide_by_zero = {0xE004, 0x4018, 0x406A, 0xF29D, 0xF38D, 0xF233};
constexpr uint16_t STORE_R2_AT_R1 = 0x2122;  // MOV.L R2,@R1
constexpr uint16_t BRA_SELF = 0xAFFE;
constexpr uint32_t DATA = 0x8C020000;
constexpr uint32_t DEVICE = 0x14000000;  // Expansion Port: served by the handlers below

std::vector<uint16_t> then(std::vector<uint16_t> code, const std::vector<uint16_t>& more)
{
    code.insert(code.end(), more.begin(), more.end());
    return code;
}

// A store to the device stops the run as a source of stops other than a guest fault would: the
// debugger's stop, or the flag set by hand with no reason named.
uint32_t debugger_stop_device(uint32_t, uint32_t, uint8_t, bool is_read)
{
    if (!is_read) {
        request_stop(StopReason::debugger_stop);
    }
    return 0;
}
uint32_t bare_flag_device(uint32_t, uint32_t, uint8_t, bool is_read)
{
    if (!is_read) {
        stop_flag = 1;
    }
    return 0;
}

struct ClientStop {
    const char* name;
    std::vector<uint16_t> code;          // at CODE, with R1 = DATA
    std::vector<std::string> packets;    // the client's, before its kill
    std::vector<std::string> replies;
    IoHandler device = zero_io;          // the Expansion Port's, R1 pointing at it
    uint64_t block_limit = 20000000;
};

// Each way a run or a step ends reaches the client as its own stop reply, from the reason its
// source gave: nothing but an FPU exception is a SIGFPE.
TEST_P(GdbSession, EveryStopReachesTheClientWithItsOwnSignal)
{
    const std::vector<uint16_t> loop = {BRA_SELF, NOP};
    const std::string trap = "T05thread:01;";
    const std::string fpe = "T08thread:01;";
    const std::string ill = "T04thread:01;";
    const std::string watch = "T05thread:01;watch:8c020000;";
    const std::vector<ClientStop> cases = {
        {"an enabled FPU exception, run", then(divide_by_zero, loop), {"c"}, {fpe}},
        {"an enabled FPU exception, stepped", then(divide_by_zero, loop), {"s", "s", "s", "s", "s", "s"},
         {trap, trap, trap, trap, trap, fpe}},
        {"an illegal opcode, run", {0x7101, ILLEGAL}, {"c"}, {ill}},
        {"an illegal opcode, stepped", {ILLEGAL}, {"s"}, {ill}},
        {"a watched store", then({STORE_R2_AT_R1}, loop), {"Z2,8c020000,4", "c"}, {"OK", watch}},
        {"a breakpoint", then({0x7101, 0x7101}, loop), {"Z0,8c010002,2", "c"}, {"OK", "T05thread:01;swbreak:;"}},
        {"the block limit", loop, {"c"}, {trap}, zero_io, 10},
        {"the debugger's stop, run", then({STORE_R2_AT_R1}, loop), {"c"}, {trap}, debugger_stop_device},
        {"the debugger's stop, stepped", then({STORE_R2_AT_R1}, loop), {"s"}, {trap}, debugger_stop_device},
        {"a flag set with no reason, run", then({STORE_R2_AT_R1}, loop), {"c"}, {trap}, bare_flag_device},
        {"a flag set with no reason, stepped", then({NOP, STORE_R2_AT_R1}, loop), {"s", "s"}, {trap, trap},
         bare_flag_device},
        // The exception comes first in the block and is the stop; the store's hit after it is
        // dropped, and the next store is seen.
        {"an FPU exception, then watched stores",
         then(divide_by_zero, {STORE_R2_AT_R1, 0x7201, 0xAFFC, NOP}),  // L: store; ADD #1,R2; BRA L
         {"Z2,8c020000,4", "c", "c"},
         {"OK", fpe, watch}},
    };
    for (const ClientStop& c : cases) {
        SCOPED_TRACE(c.name);
        clear_breakpoints();
        clear_watchpoints();
        watchpoints_changed();
        ASSERT_TRUE(translator_init());
        ASSERT_TRUE(set_translator_backend(GetParam()));
        set_block_limit(c.block_limit);
        register_io_handler("Expansion Port", c.device);
        put_code(CODE, c.code);
        cpu.pc = CODE;
        cpu.r[1] = c.device == zero_io ? DATA : DEVICE;
        cpu.fpscr = RESET_FPSCR;
        std::vector<std::string> chunks;
        for (const std::string& packet : c.packets) {
            chunks.push_back(p(packet));
        }
        chunks.push_back(p("k"));
        ScriptedConnection client(chunks);
        EXPECT_EQ(serve_gdb_client(client, nullptr), StopReason::key_x);
        EXPECT_EQ(client.replies(), c.replies);
    }
    register_io_handler("Expansion Port", zero_io);
}

std::string backend_name(const ::testing::TestParamInfo<TranslatorBackend>& info)
{
    return info.param == TranslatorBackend::x86_64 ? "x86_64" : "portable";
}

#if TALVO_X86_64
INSTANTIATE_TEST_SUITE_P(Backends, GdbSession, ::testing::Values(TranslatorBackend::x86_64, TranslatorBackend::portable),
                         backend_name);
#else
INSTANTIATE_TEST_SUITE_P(Backends, GdbSession, ::testing::Values(TranslatorBackend::portable), backend_name);
#endif

}  // namespace

}  // namespace talvo
