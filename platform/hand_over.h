#pragma once
// Handing the process over to another executable installed beside this one: the headless
// `talvo` starts the desktop front end this way, so that runs without a window never load Qt.
#include <string>

namespace talvo {

// The path of `name` in the directory of the running executable (found from the running
// executable itself, never through PATH or the current directory); empty, with the reason in
// `error`, when that directory cannot be found.
std::string executable_beside_this_one(const char* name, std::string* error);

// Replaces this process with the executable at `path`, run with `argv` (null-terminated; argv[0]
// as the process was started) and the same environment, standard streams and process id, so that
// its exit code is this process's. Returns only when it could not be started, with the reason.
std::string hand_over_to(const std::string& path, char* const* argv);

}  // namespace talvo
