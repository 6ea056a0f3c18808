// mkipbin: writes a 32 KiB boot header IP.BIN whose boot code jumps to the program at
// 0x8C010000 and whose name field names the program file.
#include <cstdio>
#include <string>

#include "tools/boot_image.h"
#include "tools/tool_command_line.h"

using namespace talvo;

// The arguments are settled first, then the name is checked, and only then is the output written.
// A bad command line or a bad name therefore ends the tool before any write to the output path is
// attempted.
int main(int argc, char** argv)
{
    CLI::App app("Writes a 32 KiB boot header. Its boot code at offset 0x300 jumps to 0x8C010000,\n"
                 "where the loader puts the program file; its name field (offset 0x60, 16 bytes,\n"
                 "padded with spaces) holds PROGRAM_FILE_NAME. The loader looks for that file in\n"
                 "the directory of the IP.BIN, so the name is a bare file name of 1 to 16\n"
                 "printable characters.",
                 "mkipbin");
    add_tool_options(app, "Exit codes: 0 when the header is written; 1 when OUTPUT_IP.BIN cannot be written;\n"
                          "2 for bad arguments (a name that cannot be a program file name too).\n"
                          "A name that starts with '-' goes after \"--\".");
    std::string name;
    std::string output;
    app.add_option("PROGRAM_FILE_NAME", name, "the program file's name, as the loader looks for it");
    app.add_option("OUTPUT_IP.BIN", output, "the boot header to write");
    // The value for going on is -1, so the test is >= 0 and not > 0: after --help the code is 0,
    // and the tool has to end here with success although neither name nor output was given.
    if (const int code = parse_tool_command_line(app, argc, argv); code >= 0) {
        return code;
    }

    // An empty string means the name can be used. Any other text is the reason, and it counts as a
    // bad argument, not as a file problem.
    const std::string problem = ip_bin_name_problem(name);
    if (!problem.empty()) {
        std::fprintf(stderr, "mkipbin: %s\n", problem.c_str());
        return TOOL_EXIT_USAGE;
    }
    std::string reason;
    if (!write_whole_file(output, make_ip_bin(name), &reason)) {
        std::fprintf(stderr, "mkipbin: cannot write %s: %s\n", output.c_str(), reason.c_str());
        return TOOL_EXIT_FILE_PROBLEM;
    }
    return TOOL_EXIT_OK;
}
