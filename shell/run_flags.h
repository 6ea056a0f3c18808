#pragma once
// Process-wide run state: the flag that asks the engine to stop, the debugger choice, and the
// one channel for run-time reports.
#include <cstdint>

extern uint8_t stop_flag;
extern uint8_t debugger_enabled;

// Takes one report line (at most 99 characters). Discarded while no sink is installed; the
// debugger's message list (or a test) installs one.
void log_message(const char* text);

using MessageSink = void (*)(const char* text);
void set_message_sink(MessageSink sink);

// Longest report line, terminating NUL included.
constexpr int LOG_LINE_SIZE = 100;

// Ends the process: runs the exit hooks (dumps, screenshots) once, in the order they were added,
// then lets the platform end the process with the code.
[[noreturn]] void end_process(int code);
void add_exit_hook(void (*hook)());
