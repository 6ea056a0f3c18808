#pragma once
// The desktop backend. Qt owns the process's first thread: qt_main starts the Qt application
// there, installs the Qt platform and runs `emulation` on an emulation thread beside the event
// loop. The process ends with emulation's result, through the platform's exit routine; qt_main
// does not return.
#include <functional>

namespace talvo {

int qt_main(int argc, char** argv, std::function<int()> emulation);

// The exit code when no window can be opened (no display, or one that does not answer): the
// invocation needs --headless here.
constexpr int EXIT_NO_DISPLAY = 2;

}  // namespace talvo
