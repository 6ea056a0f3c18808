#pragma once
// The start-up sequence: window, core, loader, boot state, then the run.
#include "shell/command_line.h"

namespace talvo {

// The whole sequence for the options of the command line, on the emulation thread, with the
// platform installed. Shows what a failed stage has to say, runs the run-end work (dumps,
// screenshot) once, and returns the exit code; the entry point ends the process with it.
int run_emulation(const CommandLine& options);

}  // namespace talvo
