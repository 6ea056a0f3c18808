#pragma once
// --dump: ranges of guest memory written to files when the run ends, for whatever reason (the
// run loop's stop, the block limit, key X, a loader error), as run-end work.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/command_line.h"

namespace talvo {

// Checks every dump file now, so that a file that cannot be written is reported before anything
// runs, and keeps the requests. False with a one-line reason (the file and the host's reason)
// when one cannot be written. Nothing is created yet.
bool prepare_dumps(const std::vector<DumpRequest>& dumps, std::string* error);

// Adds the run-end work that writes the prepared files. Call once guest memory exists: the ranges
// are read through the guest address map. Each file takes its name only once it is complete, so
// a file is either whole or not there.
void arm_dumps();

// Writes one range, read through the guest address map, to an open file. False on a write error.
bool write_guest_range(std::FILE* file, uint32_t address, uint32_t length);

}  // namespace talvo
