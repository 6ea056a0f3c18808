#pragma once
// The Messages window's list: where run-time reports go once the debugger's windows exist.
#include <cstddef>
#include <deque>
#include <string>

namespace talvo {

// The core keeps the newest lines only, so that a guest that floods reports cannot grow memory
// without end; the oldest line goes first.
constexpr size_t MESSAGE_LOG_CAP = 10000;

// Makes debugger_log_message the report channel's sink (debugger_open_windows does this).
void install_message_log();

// log_message once the windows exist: drops the text while a refresh reads memory, stores it
// only while Messages is shown, appends it to the window, refreshes the views, and then takes
// the key-ups of the Messages and Debugger windows: a command box starting with "S" (either
// case) at a key-up sets stop_flag.
void debugger_log_message(const char* text);

// The lines stored so far, oldest first.
const std::deque<std::string>& message_log_lines();
void clear_message_log();

}  // namespace talvo
