#pragma once
// The boot header IP.BIN: its layout, the rules for the program-file name it holds, and the
// careful opening of boot files. Shared by the loader, the desktop Loader dialog and the tools.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace talvo {

constexpr uint32_t HEADER_SIZE = 0x8000;       // the first 32 KiB of IP.BIN are loaded
constexpr uint32_t BOOT_NAME_OFFSET = 0x60;    // the program file's name in the header
constexpr uint32_t BOOT_NAME_SIZE = 16;
constexpr uint32_t BOOT_CODE_OFFSET = 0x300;   // the first instruction executed

// Where the files go in guest main memory (16 MiB at guest 0x8C000000), as offsets into it.
constexpr uint32_t MAIN_MEMORY_SIZE = 0x1000000;
constexpr uint32_t HEADER_LOAD_OFFSET = 0x8000;     // guest 0x8C008000
constexpr uint32_t PROGRAM_LOAD_OFFSET = 0x10000;   // guest 0x8C010000
constexpr uint32_t PROGRAM_LOAD_ADDRESS = 0x8C000000 + PROGRAM_LOAD_OFFSET;
constexpr uint32_t PROGRAM_ROOM = MAIN_MEMORY_SIZE - PROGRAM_LOAD_OFFSET;  // 16,711,680 bytes

// The program file's name from the header bytes read (`length` of them, from offset 0): the
// bytes present of the 16 at 0x60, up to the first NUL, with trailing spaces removed (the
// console's file system ignores them, ours keeps them).
std::string boot_file_name(const uint8_t* header, size_t length);

// The name field as it stands (up to the first NUL, trailing spaces kept), for showing.
std::string boot_name_field(const uint8_t* header, size_t length);

// The name is taken as one file name in the header's directory: empty names, "." and "..", and
// names holding a path separator are refused, so a header cannot reach other directories.
bool boot_file_name_acceptable(const std::string& name);

// The program's path: the directory part of the IP.BIN path (everything up to and including its
// last separator; nothing for a bare file name) followed by the name.
std::string program_path(const std::string& ip_bin, const std::string& name);

// Opens a regular file for reading, never blocking: a directory, a named pipe or a device is
// refused (null), as is a path that cannot be opened. On refusal `reason` (when given) gets the
// host's reason, such as "No such file or directory" or "Is a directory".
std::FILE* open_regular_file(const std::string& path, std::string* reason = nullptr);

// Why `name`, read from a boot header, is refused as the program file's name (see
// boot_file_name_acceptable), in words for the user; empty when it is acceptable.
std::string boot_file_name_refusal(const std::string& name);

// `text` with every byte that is not printable ASCII written as \xNN, so that a name read from
// a file that is no boot header can be shown on a terminal.
std::string printable(const std::string& text);

// The name field of the IP.BIN at `path`, read as "Check IP.BIN" shows it; nothing when the file
// cannot be opened as a regular file.
std::optional<std::string> read_boot_name_field(const std::string& path);

// The file's length in bytes (seek to the end, read the position, seek back to the start);
// -1 when the stream cannot be measured.
int64_t file_length(std::FILE* file);

// Closes the file when it goes.
struct FileCloser {
    std::FILE* file;
    explicit FileCloser(std::FILE* opened) : file(opened) {}
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    ~FileCloser()
    {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

}  // namespace talvo
