#pragma once
// The desktop backend. Qt owns the process's first thread: qt_main starts the Qt application
// there, installs the Qt platform and runs `emulation` on an emulation thread beside the event
// loop. The process ends with emulation's result, or earlier through end_process.
#include <functional>

int qt_main(int argc, char** argv, std::function<int()> emulation);
