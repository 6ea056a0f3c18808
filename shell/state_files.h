#pragma once
// --load-state and --save-state: the machine's state read from a file in place of a boot file,
// and written to one when the run ends.
#include <string>

#include "base/stop_reason.h"

namespace talvo {

// The exit code when the state of --save-state cannot be written when the run ends. A refused
// state file (--load-state) ends with the loader's code, EXIT_LOAD_FAILURE.
constexpr int EXIT_STATE_UNWRITTEN = 5;

// Reads and checks the whole file first; only a state that passes replaces the machine's, and
// every translation is dropped, so that the code is made afresh from the memory loaded. A refused
// file changes nothing and fails with a box "PATH: fault" and EXIT_LOAD_FAILURE.
Outcome load_state_from(const std::string& path);

// Before the run: false with a one-line reason when a state could not be saved at `path`.
bool prepare_state_save(const std::string& path, std::string* error);
// Adds the run-end work that saves the machine's state to the prepared path. Call once the
// machine holds the program (booted or loaded): a machine that never started saves nothing.
void arm_state_save();
// Whether the run-end work could not save the state (it said why on standard error).
bool state_save_failed();

}  // namespace talvo
