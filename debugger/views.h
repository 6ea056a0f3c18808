#pragma once
// The debugger's windows and its three views (registers, code, data), computed as text lines on
// the emulation thread and handed to the platform, which paints the lines it was last given.
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace talvo {

// True until debugger_open_windows runs; while true, debugger_refresh and the message log do
// nothing (always so when the debugger was not chosen).
extern bool windows_absent;
// Which windows are shown and have their views drawn; Messages also stores reports only while
// it is shown.
extern bool show_registers;
extern bool show_code;
extern bool show_data;
extern bool show_messages;
// Guest address of the first byte of the Data view.
extern uint32_t data_view_address;
constexpr uint32_t DATA_VIEW_START = 0x8C008300;
// Set while debugger_refresh runs: the message log drops reports made by the views' own reads.
extern bool refresh_busy;
// Non-zero while a refresh is drawing; a nested refresh returns at once.
extern uint32_t refresh_lock;

constexpr int CODE_VIEW_LINES = 26;
constexpr int CODE_VIEW_CURRENT_ROW = 14;  // the PC line, shown inverted
constexpr int DATA_VIEW_LINES = 15;
constexpr int DATA_VIEW_LINE_LENGTH = 44;
constexpr int VIEW_LINE_PITCH = 10;  // pixels from one line to the next

// The views as the windows draw them.
std::vector<ViewLine> register_view_lines();
std::vector<ViewLine> code_view_lines();
std::vector<ViewLine> data_view_lines();

// Creates the four windows, shows those whose flag is set, activates the Debugger window, and
// from then on takes the run-time reports into the message log.
void debugger_open_windows();
// Hands the views of the shown windows to the platform.
void debugger_refresh();
// A move of the Data window's scroll bar: 0 line up (-8), 1 line down (+8), 2 page up (-120),
// 3 page down (+120); any other code leaves the address. The address wraps; the views follow.
void scroll_data_view(int code);
// Shows or hides a window and sets its flag (the W command).
void set_window_shown(WindowId window, bool shown);

// Back to the state before debugger_open_windows, with an empty message log (for tests).
void debugger_reset();

}  // namespace talvo
