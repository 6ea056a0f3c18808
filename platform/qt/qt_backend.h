#pragma once
// The Qt backend's Platform record. Its routines may be called from any thread: those that make
// or run widgets (window creation, dialogs, message boxes, window geometry) are carried over to
// the GUI thread; the caller waits for window creation, dialogs and message boxes. Presenting a
// frame never waits on the GUI thread.
#include "platform/platform.h"

class QWidget;

namespace talvo {

// Needs the QApplication; call on the GUI thread before the routines are used.
void qt_backend_start();
const Platform* qt_backend();

// From now on SIGINT and SIGTERM (once caught, end_signals.h) close the dialog or box that is
// open, and no new one opens: the run ends as key X ends it, without waiting for the user.
// GUI thread, after qt_backend_start.
void qt_watch_end_signals();

// The emulator window once created, else null. GUI thread only.
QWidget* qt_emulator_window();

}  // namespace talvo
