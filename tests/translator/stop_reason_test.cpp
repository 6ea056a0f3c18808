// What core_run returns for each way a run ends, on both backends: the reason the stop's source
// named, never one guessed from the machine afterwards; the first of two causes in one block wins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_flags.h"
#include "hostcall/host_calls.h"
#include "memory/memory_map.h"
#include "memory/watchpoints.h"
#include "platform/headless/headless_platform.h"
#include "support/stop_reason_print.h"
#include "translator/breakpoints.h"
#include "translator_machine.h"

namespace talvo {

namespace {

constexpr uint32_t A = 0x8C010000;
constexpr uint32_t DATA = 0x8C020000;
constexpr uint32_t DEVICE = 0x14000000;  // Expansion Port: served by the handlers below
constexpr uint16_t ILLEGAL = 0x0000;
constexpr uint16_t STORE_R2_AT_R1 = 0x2122;  // MOV.L R2,@R1

// FPSCR = Z enabled (MOV #4,R0; SHLL8 R0; LDS R0,FPSCR), then 1.0 / 0.0 (FLDI1 FR2; FLDI0 FR3;
// FDIV FR3,FR2).
const std::vector<uint16_t> divide_by_zero = {0xE004, 0x4018, 0x406A, 0xF29D, 0xF38D, 0xF233};

std::vector<uint16_t> then(std::vector<uint16_t> code, const std::vector<uint16_t>& more)
{
    code.insert(code.end(), more.begin(), more.end());
    return code;
}

// A store to the device stops the run the way a new source of stops would: naming its reason,
// setting the flag by hand without one, or asking as the remote debugger's thread does.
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
uint32_t interrupt_device(uint32_t, uint32_t, uint8_t, bool is_read)
{
    if (!is_read) {
        interrupt_request = 1;
    }
    return 0;
}

struct StopCase {
    const char* name;
    std::vector<uint16_t> code;  // at A; R1 = DATA, or DEVICE with a device
    void (*arrange)();           // what else the case needs before the run
    StopReason reason;
    uint32_t pc;                 // where the run stopped
    bool watch_hit;              // whether a watch hit waits to be taken
};

void nothing() {}
// The guest's exit call is served as under --semihosting.
HostCalls& host_calls()
{
    static HostCalls calls{HostCallSetup{}};
    return calls;
}
void serve_host_calls() { install_host_calls(&host_calls()); }
void watch_data() { ASSERT_TRUE(add_watchpoint(DATA, 4, WatchKind::write)); }
void break_at_second() { ASSERT_TRUE(add_breakpoint(A + 2)); }
void limit_of_five() { set_block_limit(5); }
void queue_key_x() { headless_queue_key_up(virtual_key::x); }
void device(IoHandler handler)
{
    register_io_handler("Expansion Port", handler);
    cpu.r[1] = DEVICE;
}

std::vector<StopCase> cases()
{
    const std::vector<uint16_t> loop = {BRA_SELF, NOP};
    const uint32_t after_division = A + 2 * static_cast<uint32_t>(divide_by_zero.size());
    return {
        {"an illegal opcode", {0x7101, ILLEGAL}, nothing, StopReason::illegal_instruction, A + 2, false},
        {"an enabled FPU exception", then(divide_by_zero, loop), nothing, StopReason::fpu_exception, after_division,
         false},
        {"a watched store", then({STORE_R2_AT_R1}, loop), watch_data, StopReason::watchpoint, A + 2, true},
        {"a breakpoint", then({0x7101, 0x7101}, loop), break_at_second, StopReason::breakpoint, A + 2, false},
        {"the block limit", loop, limit_of_five, StopReason::block_limit, A, false},
        {"key X", loop, queue_key_x, StopReason::key_x, A, false},
        {"the debugger's stop", then({STORE_R2_AT_R1}, loop), [] { device(debugger_stop_device); },
         StopReason::debugger_stop, A + 2, false},
        {"a flag set with no reason", then({STORE_R2_AT_R1}, loop), [] { device(bare_flag_device); },
         StopReason::debugger_stop, A + 2, false},
        {"an interrupt request", then({STORE_R2_AT_R1}, loop),
         [] {
             device(interrupt_device);
             set_interruptible_runs(true);
         },
         StopReason::interrupted, A + 2, false},
        {"the guest's exit call", then({0xE401, 0xE507, 0xC322}, loop), serve_host_calls, StopReason::guest_exit,
         A + 6, false},
        // The exception comes first; the store after it in the same block still hits, and its
        // hit waits for whoever takes it.
        {"an FPU exception, then a watched store", then(then(divide_by_zero, {STORE_R2_AT_R1}), loop), watch_data,
         StopReason::fpu_exception, after_division + 2, true},
    };
}

class StopReasons : public TranslatorMachine, public ::testing::WithParamInterface<TranslatorBackend> {
protected:
    void SetUp() override
    {
        TranslatorMachine::SetUp();
        clear_breakpoints();
        clear_watchpoints();
        watchpoints_changed();
    }
    void TearDown() override
    {
        install_host_calls(nullptr);
        clear_guest_exit();
        register_io_handler("Expansion Port", zero_io);
        set_interruptible_runs(false);
        interrupt_request = 0;
        clear_breakpoints();
        clear_watchpoints();
        watchpoints_changed();
        TranslatorMachine::TearDown();
    }
};

TEST_P(StopReasons, CoreRunReturnsTheReasonItsSourceNamed)
{
    for (const StopCase& c : cases()) {
        SCOPED_TRACE(c.name);
        clear_breakpoints();
        clear_watchpoints();
        register_io_handler("Expansion Port", zero_io);
        set_interruptible_runs(false);
        install_host_calls(nullptr);
        clear_guest_exit();
        ASSERT_TRUE(translator_init());
        ASSERT_TRUE(set_translator_backend(GetParam()));
        set_block_limit(0);
        put_code(A, c.code);
        cpu.pc = A;
        cpu.r[1] = DATA;
        cpu.fpscr = RESET_FPSCR;
        interrupt_request = 0;
        clear_stop();
        c.arrange();
        watchpoints_changed();
        if (c.reason == StopReason::key_x) {
            set_block_limit(2000000);  // a run that goes wrong ends
        }
        EXPECT_EQ(c.reason, core_run());
        EXPECT_EQ(c.pc, cpu.pc);
        EXPECT_EQ(c.watch_hit, take_watch_hit().has_value());
    }
}

// A step that stops names its reason too: the remote debugger's step answers with it.
TEST_P(StopReasons, CoreStepLeavesTheReasonOfAStopInsideIt)
{
    ASSERT_TRUE(set_translator_backend(GetParam()));
    put_code(A, then(divide_by_zero, {ILLEGAL}));
    cpu.pc = A;
    clear_stop();
    for (size_t i = 0; i + 1 < divide_by_zero.size(); i++) {
        core_step();
        ASSERT_EQ(0, stop_flag) << "step " << i;
    }
    core_step();
    ASSERT_EQ(1, stop_flag);
    EXPECT_EQ(StopReason::fpu_exception, stop_reason());
    clear_stop();
    core_step();
    ASSERT_EQ(1, stop_flag);
    EXPECT_EQ(StopReason::illegal_instruction, stop_reason());
}

std::string backend_name(const ::testing::TestParamInfo<TranslatorBackend>& info)
{
    return info.param == TranslatorBackend::x86_64 ? "x86_64" : "portable";
}

#if TALVO_X86_64
INSTANTIATE_TEST_SUITE_P(Backends, StopReasons, ::testing::Values(TranslatorBackend::x86_64, TranslatorBackend::portable),
                         backend_name);
#else
INSTANTIATE_TEST_SUITE_P(Backends, StopReasons, ::testing::Values(TranslatorBackend::portable), backend_name);
#endif

}  // namespace

}  // namespace talvo
