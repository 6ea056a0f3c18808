#pragma once
// Process-wide run state: the flag that asks the engine to stop, the debugger choice, and the
// one channel for run-time reports.
#include <atomic>
#include <cstdint>

#include "base/stop_reason.h"

namespace talvo {

// Set while something asks the run to stop after the current block. Compiled code reads it as a
// plain byte; it is set through request_stop, so that the reason goes with it.
extern uint8_t stop_flag;
// Sets stop_flag with the reason the run then returns. The first reason since the flag was clear
// is kept: what stopped the run first is what it reports.
void request_stop(StopReason reason);
// Clears stop_flag and its reason.
void clear_stop();
// Why stop_flag is set, while it is. A flag set by hand after clear_stop, without request_stop,
// reads as debugger_stop, never as a guest fault.
StopReason stop_reason();

extern uint8_t debugger_enabled;
// Asks the run to stop at the next block, from any thread (the remote debugger's reader sets it
// at a client's interrupt). Compiled code reads it at every exit that goes on to another block.
extern std::atomic<uint8_t> interrupt_request;
static_assert(std::atomic<uint8_t>::is_always_lock_free && sizeof(std::atomic<uint8_t>) == 1,
              "compiled code reads the request as a plain byte");

// The guest's own end of the run (the semihosting exit call) and the status it gave. The call
// sets stop_flag as well, so that every loop stops as at a guest error and then looks here.
void request_guest_exit(int status);
bool guest_exit_requested();
int guest_exit_status();
// Forgets a request (a new run in the same process: tests, the debugger's Z).
void clear_guest_exit();

// Takes one report line (at most 99 characters). Discarded while no sink is installed; the
// debugger's message list (or a test) installs one.
void log_message(const char* text);

using MessageSink = void (*)(const char* text);
void set_message_sink(MessageSink sink);

// Longest report line, terminating NUL included.
constexpr int LOG_LINE_SIZE = 100;

// The guest PC that reports name. The CPU registers its source at start-up, so that the layers
// below it (guest memory) can say where an access came from without knowing the CPU.
using PcSource = uint32_t (*)();
void set_report_pc_source(PcSource source);
// 0 while no source is registered.
uint32_t report_pc();

}  // namespace talvo
