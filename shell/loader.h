#pragma once
// Bringing the boot header IP.BIN and the program file it names into guest main memory.
#include <cstdint>
#include <string>

#include "base/stop_reason.h"
#include "bootfile/boot_header.h"

namespace talvo {

// The loader's choices, kept for the life of the process. The path has no length limit: a path
// given on the command line is taken whole rather than cut.
extern std::string ip_bin_path;
extern uint8_t program_scrambled;

enum class LoadResult {
    loaded,
    ip_bin_unopened,    // "Error opening IP.BIN"
    program_unopened,   // "Error opening program file"
    program_too_large,  // "Program file too large"
    read_error,         // a short read while descrambling: "Read error!\n" on standard error
};

// Loads both files into ram_buffer without any user interface. Nothing is written to guest
// memory for the program when it is refused.
LoadResult load_program_files(const std::string& ip_bin, bool scrambled);

// The text of the error box for a failed load.
const char* load_error_text(LoadResult result);
// What start-up shows and the exit code for a load: a box titled "Error" and exit code 0 for a
// file that cannot be loaded; "Read error!\n" on standard error and exit code 1 for a short read.
Outcome load_outcome(LoadResult result);

// Runs the Loader dialog. "Exit" is a failure with exit code 0 and nothing to show; otherwise
// takes the debugger choice and loads as load_boot_files_from does.
Outcome load_boot_files();

// Loads the files of the chosen IP.BIN; on success both files are in guest memory.
Outcome load_boot_files_from(const std::string& ip_bin, bool scrambled);

}  // namespace talvo
