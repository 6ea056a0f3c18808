#pragma once
// Building the files a guest program is booted from: the boot header IP.BIN and the scrambled
// program file. Shared by the host tools and the tests.
#include <cstdint>
#include <string>
#include <vector>

#include "bootfile/boot_header.h"

namespace talvo {


// A 32 KiB IP.BIN whose boot code jumps to 0x8C010000 and whose name field holds `name`, padded
// with spaces. The caller checks the name (ip_bin_name_problem).
std::vector<uint8_t> make_ip_bin(const std::string& name);

// Why `name` cannot be a program file name in a boot header, or empty when it can: 1 to 16
// printable characters, no path separator, not "." or "..", no trailing space.
std::string ip_bin_name_problem(const std::string& name);

// The scrambled file of a plain image: the exact inverse of the loader's descrambler.
std::vector<uint8_t> scramble_image(const std::vector<uint8_t>& plain);
// The plain image of a scrambled file, in memory (the loader reads from a file instead).
std::vector<uint8_t> unscramble_image(const std::vector<uint8_t>& scrambled);

// Why `plain` cannot be scrambled as a program image, worded to follow the file's name ("is
// empty: ..."); empty when it can: it holds bytes, fits the room from 0x8C010000 and is no ELF
// executable (which boots as it is, or becomes an image through objcopy).
std::string plain_image_problem(const std::vector<uint8_t>& plain);

// Whole-file helpers; false on any error, with the host's reason in `reason` when given. Only a
// regular file is read.
bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason = nullptr);
bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason = nullptr);

}  // namespace talvo
