#pragma once
// Bringing the boot header IP.BIN and the program file it names into guest main memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "memory/memory_map.h"

// Where the files go, as offsets into ram_buffer (guest 0x8C000000 is offset 0).
constexpr uint32_t HEADER_OFFSET = 0x8000;        // guest 0x8C008000
constexpr uint32_t HEADER_SIZE = 0x8000;          // the first 32 KiB of IP.BIN
constexpr uint32_t PROGRAM_OFFSET = 0x10000;      // guest 0x8C010000
constexpr uint32_t PROGRAM_ROOM = RAM_SIZE - PROGRAM_OFFSET;  // 16,711,680 bytes
constexpr uint32_t BOOT_NAME_OFFSET = 0x60;       // the program file's name in the header
constexpr uint32_t BOOT_NAME_SIZE = 16;

// The loader's choices, kept for the life of the process. The path has no length limit: a path
// given on the command line is taken whole rather than cut.
extern std::string ip_bin_path;
extern uint8_t program_scrambled;

enum class LoadResult {
    loaded,
    ip_bin_unopened,    // "Error opening IP.BIN"
    program_unopened,   // "Error opening program file"
    program_too_large,  // "Program file too large"
};

// The program file's name from the header bytes read (`length` of them, from offset 0): the
// bytes present of the 16 at 0x60, up to the first NUL, with trailing spaces removed (the
// console's file system ignores them, ours keeps them).
std::string boot_file_name(const uint8_t* header, size_t length);

// The name is taken as one file name in the header's directory: empty names, "." and "..", and
// names holding a path separator are refused, so a header cannot reach other directories.
bool boot_file_name_acceptable(const std::string& name);

// The program's path: the directory part of the IP.BIN path (everything up to and including its
// last separator; nothing for a bare file name) followed by the name.
std::string program_path(const std::string& ip_bin, const std::string& name);

// Loads both files into ram_buffer without any user interface. Nothing is written to guest
// memory for the program when it is refused. A short read while descrambling ends the process
// (exit code 1) from inside.
LoadResult load_program_files(const std::string& ip_bin, bool scrambled);

// The text of the error box for a failed load.
const char* load_error_text(LoadResult result);

// Runs the Loader dialog; on "Exit" the process ends with exit code 0. Otherwise takes the
// debugger choice and loads as load_boot_files_from does.
void load_boot_files();

// Loads the files of the chosen IP.BIN. A failure shows its box titled "Error" and ends the
// process with exit code 0; on return both files are in guest memory.
void load_boot_files_from(const std::string& ip_bin, bool scrambled);
