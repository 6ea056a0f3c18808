#pragma once
// Process-wide run state: the flag that asks the engine to stop, the debugger choice, and the
// one channel for run-time reports.
#include <atomic>
#include <cstdint>

namespace talvo {

extern uint8_t stop_flag;
extern uint8_t debugger_enabled;
// Asks the run to stop at the next block, from any thread (the remote debugger's reader sets it
// at a client's interrupt). Compiled code reads it at every exit that goes on to another block.
extern std::atomic<uint8_t> interrupt_request;
static_assert(std::atomic<uint8_t>::is_always_lock_free && sizeof(std::atomic<uint8_t>) == 1,
              "compiled code reads the request as a plain byte");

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
