// mkipbin: writes a 32 KiB boot header IP.BIN whose boot code jumps to the program at
// 0x8C010000 and whose name field names the program file.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/boot_image.h"

using namespace talvo;

namespace {

// Goes to stdout as the first line of the help, and to stderr when the argument count is wrong.
const char* const usage = "usage: mkipbin PROGRAM_FILE_NAME OUTPUT_IP.BIN";

void print_help()
{
    std::printf("%s\n\n"
                "Writes a 32 KiB boot header. Its boot code at offset 0x300 jumps to 0x8C010000,\n"
                "where the loader puts the program file; its name field (offset 0x60, 16 bytes,\n"
                "padded with spaces) holds PROGRAM_FILE_NAME. The loader looks for that file in\n"
                "the directory of the IP.BIN, so the name is a bare file name of 1 to 16\n"
                "printable characters.\n",
                usage);
}

}  // namespace

// Exits with 0 after success or help, 2 for a wrong argument count or an unusable name, and 1 when
// the output cannot be written.
int main(int argc, char** argv)
{
    // Help is recognised only as the sole argument; with an output path after it, "-h" is taken as
    // the program file name.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_help();
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    const std::string name = argv[1];
    const std::string output = argv[2];
    // Checked before the output is opened, so a refused name leaves an existing file untouched.
    const std::string problem = ip_bin_name_problem(name);
    if (!problem.empty()) {
        std::fprintf(stderr, "mkipbin: %s\n", problem.c_str());
        return 2;
    }
    if (!write_whole_file(output, make_ip_bin(name))) {
        std::fprintf(stderr, "mkipbin: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
