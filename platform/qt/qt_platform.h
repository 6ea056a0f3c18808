#pragma once
// The desktop backend. Qt owns the process's first thread: qt_main starts the Qt application
// there, installs the Qt platform and runs `emulation` on an emulation thread beside the event
// loop. The process ends with emulation's result (through end_process, so the exit hooks run),
// or earlier through end_process from any thread; qt_main does not return.
#include <functional>

int qt_main(int argc, char** argv, std::function<int()> emulation);

// The exit code when no window can be opened (no display, or one that does not answer): the
// invocation needs --headless here.
constexpr int EXIT_NO_DISPLAY = 2;
