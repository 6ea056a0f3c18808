#pragma once
// The start-up sequence: window, core, loader, boot state, then the run.
#include <cstdint>

#include "shell/command_line.h"

// The whole sequence for the options of the command line; the platform is installed. Ends the
// process (exit hooks run) and does not return.
[[noreturn]] void run_emulation(const CommandLine& options);
