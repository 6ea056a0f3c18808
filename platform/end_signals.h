#pragma once
// SIGINT and SIGTERM end a run as key X does. The handler only notes the signal, asks the run
// to stop at its next block (interrupt_request) and wakes whoever waits on the wake descriptor;
// everyone who looks for key X looks here too (key_x_released), and the shell turns the signal
// into the exit code. POSIX only; elsewhere nothing is caught.
namespace talvo {

// Catches both signals from now on, each unless it was ignored when Talvo started (a shell's
// background job ignores SIGINT, and so does Talvo then), and ignores SIGPIPE, so that a closed
// pipe is a failed write. Repeated calls do nothing.
void catch_end_signals();

// The signal that asked the run to end (SIGINT or SIGTERM), 0 while none came. A later one
// does not replace the first.
int end_signal();

// The exit code for an end by `signal`: 128 + its number, as shells report it.
int end_signal_exit_code(int signal);

// Readable from the first signal on (and it stays readable): a wait for input or for a dialog
// polls it to wake up. -1 while the signals are not caught.
int end_signal_wake_fd();

}  // namespace talvo
