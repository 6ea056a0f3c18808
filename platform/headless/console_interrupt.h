#pragma once
// Ctrl-C at the debugger's console. The SIGINT handler only notes the request (and wakes a wait
// for input); the console hands it on as a stop of the run, or, while it waits for a line, as
// the X command. It replaces the end-signal handler for SIGINT (end_signals.h); SIGTERM still
// ends the run. POSIX only, as the console is.
#include <string>

namespace talvo {

// Catches SIGINT from now on instead of ending the process. Repeated calls do nothing.
void catch_console_interrupts();

// Takes the Ctrl-C that came since the last call: true once for any number of them.
bool take_console_interrupt();

// The next line of the file descriptor (without its line end), read through the buffer kept
// for it, waiting as long as it takes. Returns false at the end of input, and also when a
// Ctrl-C comes while it waits (the Ctrl-C stays to be taken) or an end signal came; a partial
// last line still counts as a line.
bool read_console_line(int fd, std::string* line);

}  // namespace talvo
