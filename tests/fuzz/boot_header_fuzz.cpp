// The boot header as the loader reads it: any bytes as IP.BIN (at most the 32 KiB loaded), the
// program-file name taken from them, whether it is accepted, and the path it is looked for at.
// The input's first line is also taken as the IP.BIN path the name is joined to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bootfile/boot_header.h"
#include "fuzz/fuzz_check.h"
#include "tools/boot_image.h"

using namespace talvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t length = size < HEADER_SIZE ? size : HEADER_SIZE;
    const std::string field = boot_name_field(data, length);
    const std::string name = boot_file_name(data, length);

    // The field is the bytes at 0x60 up to a NUL, at most 16; the name is it without trailing spaces.
    FUZZ_CHECK(field.size() <= BOOT_NAME_SIZE);
    FUZZ_CHECK(field.find('\0') == std::string::npos);
    FUZZ_CHECK(field.compare(0, name.size(), name) == 0);
    FUZZ_CHECK(field.find_first_not_of(' ', name.size()) == std::string::npos);
    FUZZ_CHECK(name.empty() || name.back() != ' ');
    FUZZ_CHECK(length > BOOT_NAME_OFFSET || field.empty());

    const bool accepted = boot_file_name_acceptable(name);
    if (accepted) {
        // One file name in the header's directory: never a path, never a step up.
        FUZZ_CHECK(!name.empty() && name != "." && name != "..");
        FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
    }

    // The IP.BIN path: the input up to its first newline.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line_end = input.find('\n');
    const std::string ip_bin(line_end == std::string_view::npos ? std::string_view{} : input.substr(0, line_end));
    const std::string path = program_path(ip_bin, name);
    const size_t slash = ip_bin.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : ip_bin.substr(0, slash + 1);
    FUZZ_CHECK(path == directory + name);
    if (accepted) {
        // The program is found in exactly the header's directory.
        FUZZ_CHECK(path.rfind('/') == (directory.empty() ? std::string::npos : directory.size() - 1));
    }

    // A name mkipbin accepts makes a header that the loader reads back as that name.
    if (ip_bin_name_problem(name).empty()) {
        FUZZ_CHECK(accepted);
        const std::vector<uint8_t> header = make_ip_bin(name);
        FUZZ_CHECK(header.size() == HEADER_SIZE);
        FUZZ_CHECK(boot_file_name(header.data(), header.size()) == name);
    }
    return 0;
}
