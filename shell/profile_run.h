#pragma once
// --profile FILE: the guest profiled from the start of the run, the callgrind file written when it
// ends, and the remote debugger's `monitor profile reset` and `monitor profile save FILE`.
#include <string>

namespace talvo {

// The exit code when the profile cannot be written at the end of the run.
constexpr int EXIT_PROFILE_UNWRITTEN = 6;

// Before the run: whether the profile can be written to path. False with the reason.
bool prepare_profile(const std::string& path, std::string* error);
// With the machine in its start state: profiling on, from pc, for the program file `program` (an
// ELF when `elf`: its symbols and lines are read). The file is written as run-end work. False,
// with the reason, when the ELF's symbols cannot be read.
bool arm_profile(const std::string& program, bool elf, std::string* error);
bool profile_save_failed();

}  // namespace talvo
