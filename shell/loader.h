#pragma once
// Bringing a boot file into guest main memory: the boot header IP.BIN and the program file it
// names, or an ELF executable (told apart by the file's first bytes, never by its name).
#include <cstdint>
#include <optional>
#include <string>

#include "base/stop_reason.h"
#include "bootfile/boot_header.h"

namespace talvo {

// The loader's choices, kept for the life of the process. The path has no length limit: a path
// given on the command line is taken whole rather than cut.
extern std::string ip_bin_path;
extern uint8_t program_scrambled;
// Set by a load of an ELF executable: its entry point, where the run starts instead of the boot
// header's code. Empty after a load of IP.BIN.
extern std::optional<uint32_t> elf_entry;

// The exit code when a boot file (IP.BIN, the program file or an ELF executable) cannot be
// loaded. "Exit" in the Loader dialog ends with 0.
constexpr int EXIT_LOAD_FAILURE = 4;

enum class LoadResult {
    loaded,
    ip_bin_unopened,    // "Error opening IP.BIN"
    program_unopened,   // "Error opening program file"
    program_too_large,  // "Program file too large"
    read_error,         // a short read while descrambling: "Read error!\n" on standard error
};

// What a failed load tried: the path and the host's reason (or the rule the file broke), for a
// line "talvo: PATH: REASON" on standard error beside the box, whose text stays as it is.
struct LoadFailure {
    std::string path;
    std::string reason;
};

// Loads both files into ram_buffer without any user interface. Nothing is written to guest
// memory for the program when it is refused. On a failure `failure` (when given) says why.
LoadResult load_program_files(const std::string& ip_bin, bool scrambled, LoadFailure* failure = nullptr);

// True when the file at `path` opens and starts with the ELF magic bytes.
bool is_elf_file(const std::string& path);

// Loads an ELF executable's segments into ram_buffer and sets `entry`. Returns the rule it breaks
// when it is refused (see parse_elf_executable), with nothing written to guest memory; empty on
// success.
std::string load_elf_executable(const std::string& path, uint32_t* entry);

// The text of the error box for a failed load.
const char* load_error_text(LoadResult result);
// What start-up shows and the exit code for a load: a box titled "Error" and EXIT_LOAD_FAILURE
// for a file that cannot be loaded, with the failure's path and reason as the line for standard
// error; "Read error!\n" on standard error and exit code 1 for a short read.
Outcome load_outcome(LoadResult result, const LoadFailure& failure = {});

// Runs the Loader dialog. "Exit" is a failure with exit code 0 and nothing to show; otherwise
// takes the debugger choice and loads as load_boot_files_from does.
Outcome load_boot_files();

// Loads the chosen boot file: an ELF executable, or IP.BIN and its program file. On success the
// files are in guest memory and elf_entry says which kind it was. An ELF that breaks a rule is
// refused with a box "PATH: rule" and EXIT_LOAD_FAILURE.
Outcome load_boot_files_from(const std::string& ip_bin, bool scrambled);

}  // namespace talvo
