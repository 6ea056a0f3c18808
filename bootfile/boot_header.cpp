/*
 * Takes the program file's name out of a boot header, judges it, joins it to the header's
 * directory and opens files for reading. The raw field is cut out in one place, and both the
 * trimmed name and the version for display come from there. Joining does no checks, so a name has
 * to pass the acceptability test before a path is built from it. The functions keep no state
 * between calls.
 */
#include "bootfile/boot_header.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace talvo {

namespace {

// On Windows a colon also ends a directory part: "D:IP.BIN" keeps "D:" in front of the program's
// name, and a name such as "D:X.BIN" is refused.
bool is_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

}  // namespace

std::string boot_name_field(const uint8_t* header, size_t length)
{
    std::string name;
    // The test against length comes before the byte is read, so a header cut off inside the field
    // gives a shorter name, and one that ends before it gives an empty one.
    for (uint32_t i = BOOT_NAME_OFFSET; i < BOOT_NAME_OFFSET + BOOT_NAME_SIZE && i < length; i++) {
        if (header[i] == 0) {
            break;
        }
        name.push_back(static_cast<char>(header[i]));
    }
    return name;
}

std::string boot_file_name(const uint8_t* header, size_t length)
{
    std::string name = boot_name_field(header, length);
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

bool boot_file_name_acceptable(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // The backslash is tested by itself because is_separator knows it only on Windows; this way a
    // name is refused for it on every host.
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || is_separator(c); });
}

std::string program_path(const std::string& ip_bin, const std::string& name)
{
    // One past the last separator: 6 for "discs/IP.BIN", so "discs/" is kept, and 0 for a bare
    // file name.
    size_t directory_end = 0;
    for (size_t i = 0; i < ip_bin.size(); i++) {
        if (is_separator(ip_bin[i])) {
            directory_end = i + 1;
        }
    }
    return ip_bin.substr(0, directory_end) + name;
}

// Only regular files are opened: fopen accepts a directory on some hosts, opening a named pipe
// blocks until a writer comes, and a device or a pipe has no length to check against the room
// in guest memory.
std::FILE* open_regular_file(const std::string& path, std::string* reason)
{
    std::string ignored;
    std::string& why = reason != nullptr ? *reason : ignored;
    if (path.empty()) {
        why = "no file is named";
        return nullptr;
    }
#if defined(__unix__) || defined(__APPLE__)
    // Opened without waiting and checked on the open descriptor, so that a file swapped for a
    // pipe after a look at its name cannot block us.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        why = S_ISDIR(status.st_mode)   ? std::strerror(EISDIR)
              : S_ISCHR(status.st_mode) ? "not a regular file but a character device"
              : S_ISBLK(status.st_mode) ? "not a regular file but a block device"
              : S_ISFIFO(status.st_mode) ? "not a regular file but a named pipe"
                                         : "not a regular file";
        ::close(descriptor);
        return nullptr;
    }
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr) {
        // errno is read before close, which may overwrite it. The descriptor still belongs to us
        // here, since only a successful fdopen hands it to the stream.
        why = std::strerror(errno);
        ::close(descriptor);
    }
    return file;
#else
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        why = error ? error.message() : "not a regular file";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        why = std::strerror(errno);
    }
    return file;
#endif
}

std::string boot_file_name_refusal(const std::string& name)
{
    if (name.empty()) {
        return "the boot header names no program file (its name field at offset 0x60 is empty)";
    }
    if (boot_file_name_acceptable(name)) {
        return "";
    }
    const std::string quoted = "the boot header's program file name \"" + printable(name) + "\"";
    if (name == "." || name == "..") {
        return quoted + " names a directory, not a file beside the header";
    }
    return quoted + " holds a path separator; it must name a file beside the header";
}

std::string printable(const std::string& text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : text) {
        // Where char is signed, byte 0x82 would be negative and index digits out of range; as
        // unsigned it gives 8 and 2, shown as \x82. A backslash becomes \x5C, so it can't be
        // mistaken for an escape.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown.push_back(c);
        } else {
            shown.append("\\x").append(1, digits[byte >> 4]).append(1, digits[byte & 0xF]);
        }
    }
    return shown;
}

std::optional<std::string> read_boot_name_field(const std::string& path)
{
    const FileCloser file{open_regular_file(path)};
    if (file.file == nullptr) {
        return std::nullopt;
    }
    uint8_t header[BOOT_NAME_OFFSET + BOOT_NAME_SIZE] = {};
    size_t length = 0;
    if (std::fseek(file.file, BOOT_NAME_OFFSET, SEEK_SET) == 0) {
        // The bytes land at their header offset, as boot_name_field expects. A file of 0x65 bytes
        // yields 5, so length is 0x65.
        length = BOOT_NAME_OFFSET + std::fread(header + BOOT_NAME_OFFSET, 1, BOOT_NAME_SIZE, file.file);
    }
    return boot_name_field(header, length);
}

int64_t file_length(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return -1;
    }
    return length;
}

}  // namespace talvo
