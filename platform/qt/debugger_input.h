#pragma once
// What the debugger windows hand to the emulation thread: the key-ups of the Debugger, Data and
// Messages windows (one queue each), the moves of the Data scroll bar, and the command box's
// text as last typed. The GUI thread fills them, the emulation thread takes from them and may
// sleep until something arrives. Every routine here may be called from any thread; none of
// them touches a widget.
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace talvo {

// Queues a key-up of a debugger window. The Registers window's key-ups are not taken; the
// emulator window has its own queue (window_state).
void debugger_push_key_up(WindowId window, uint32_t virtual_key);
bool debugger_take_key_up(WindowId window, uint32_t* virtual_key);

// Queues a move of the Data scroll bar: 0 line up, 1 line down, 2 page up, 3 page down.
void debugger_push_scroll(int code);
bool debugger_take_scroll(int* code);

// The command box's text, kept up to date by the GUI thread at every change, so that reading it
// (at every Enter and at every logged report) never waits for the GUI thread.
void debugger_set_command_text(std::string text);
std::string debugger_command_text();

// Wakes a waiting debugger_wait_for_input: called after a key-up was queued anywhere, the
// emulator window included.
void debugger_input_arrived();

// Sleeps until a key-up (of the Debugger, Data, Messages or emulator window) or a scroll is
// waiting; returns at once when one already is.
void debugger_wait_for_input();

// Empties every queue and the command text (tests).
void debugger_input_reset();

}  // namespace talvo
