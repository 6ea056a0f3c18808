/*
 * Keeps the run state in plain globals, of which only interrupt_request is atomic. A guest exit
 * also passes through request_stop, yet clear_stop and clear_guest_exit each reset just their own
 * half, so a fresh run needs both. Neither touches the sink or the PC source.
 */
#include "base/run_flags.h"

namespace talvo {

uint8_t stop_flag = 0;
uint8_t debugger_enabled = 0;
std::atomic<uint8_t> interrupt_request{0};

namespace {
MessageSink message_sink = nullptr;
PcSource pc_source = nullptr;
StopReason requested = StopReason::debugger_stop;
bool guest_exit = false;
int guest_status = 0;
}  // namespace

void request_stop(StopReason reason)
{
    if (stop_flag == 0) {
        requested = reason;
    }
    stop_flag = 1;
}

void clear_stop()
{
    stop_flag = 0;
    requested = StopReason::debugger_stop;
}

StopReason stop_reason() { return requested; }

void request_guest_exit(int status)
{
    guest_exit = true;
    guest_status = status;
    // After an earlier watchpoint stop, stop_reason stays watchpoint while guest_exit_requested
    // still turns true.
    request_stop(StopReason::guest_exit);
}

bool guest_exit_requested() { return guest_exit; }
int guest_exit_status() { return guest_status; }

void clear_guest_exit()
{
    guest_exit = false;
    guest_status = 0;
}

void set_message_sink(MessageSink sink) { message_sink = sink; }

void log_message(const char* text)
{
    if (message_sink != nullptr) {
        message_sink(text);
    }
}

void set_report_pc_source(PcSource source) { pc_source = source; }

uint32_t report_pc() { return pc_source != nullptr ? pc_source() : 0; }

}  // namespace talvo
