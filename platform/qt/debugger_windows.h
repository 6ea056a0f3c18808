#pragma once
// The debugger's windows of the Qt backend: the DebuggerWindows routines of its Platform record.
// They may be called from any thread (the emulation thread calls them): creating, showing and
// activating windows and emptying the command box wait for the GUI thread; handing over views
// and messages does not, and reading the command box, the scroll moves and the wait for input
// never touch a widget.
#include <vector>

#include "platform/platform.h"

class QDialog;

namespace talvo {

// The Messages list keeps this many lines, dropping the oldest, so that a guest that floods
// reports cannot grow it without end (the debugger's own log keeps as many).
constexpr int MAX_MESSAGE_LINES = 10000;

DebuggerWindows qt_debugger_windows();

// The window once opened, else null. GUI thread only.
QDialog* qt_debugger_window(WindowId window);

// The lines the view of `window` was last handed (tests and probes). Any thread.
std::vector<ViewLine> qt_debugger_view_lines(WindowId window);

// Hides the windows and empties their views, the message list, the command box and the queues
// (tests).
void qt_debugger_windows_reset();

}  // namespace talvo
