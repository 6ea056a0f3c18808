#pragma once
// State files on the host: written whole or not at all, read and checked whole before anything
// of them is used.
#include <cstdint>
#include <string>
#include <vector>

#include "snapshot/snapshot.h"

namespace talvo {

// Reads and decodes the state file at `path` into `state`. On refusal returns false with the
// fault in words, without the path ("not a regular file (a directory)", "truncated: ..."), and
// leaves `state` as it was.
bool load_state_file(const std::string& path, Snapshot* state, std::string* fault);

// Writes the state to a temporary file in the same directory, flushes it to the disk and renames
// it to `path`, so that `path` holds either the whole new state or what it held before. On
// failure returns false with the host's reason in words, and leaves no temporary file behind.
bool save_state_file(const std::string& path, const Snapshot& state, std::string* fault);
// The same for a state already encoded (encode_state).
bool write_state_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* fault);

// Before a run: whether a state can be saved at `path` later (no file there, or a regular file,
// and a temporary file can be made in its directory). False with the reason in words when not.
bool check_state_destination(const std::string& path, std::string* fault);

}  // namespace talvo
