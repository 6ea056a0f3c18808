// scramble: turns a plain program image into the scrambled file the loader reads when
// "Scrambled" is chosen (the default).
#include <cstdio>
#include <string>

#include "bootfile/boot_header.h"
#include "tools/boot_image.h"
#include "tools/tool_command_line.h"

using namespace talvo;

// Each step works only on what the one before accepted: the arguments, the input read into memory,
// the check of the image, then the scrambling and the write. Problems with either file end with 1,
// and only the command line gives 2.
int main(int argc, char** argv)
{
    // The last string is the app's name. It is set here because usage errors and the version text
    // are built from app.get_name().
    CLI::App app("Writes PLAIN_IMAGE (a raw program image for 0x8C010000, as objcopy -O binary\n"
                 "makes it) in the scrambled order: chunks of 2 MiB and each smaller power of two\n"
                 "down to 32 bytes, whose 32-byte slices are stored in the order the loader's\n"
                 "descrambler undoes, and a plain tail of fewer than 32 bytes. The image may be at\n"
                 "most " + std::to_string(PROGRAM_ROOM) + " bytes, the room in guest main memory from 0x8C010000.",
                 "scramble");
    add_tool_options(app, "Exit codes: 0 when the file is written; 1 when PLAIN_IMAGE cannot be used (missing,\n"
                          "no regular file, empty, too large, an ELF executable) or SCRAMBLED_OUTPUT cannot be\n"
                          "written; 2 for bad arguments.");
    std::string input;
    std::string output;
    app.add_option("PLAIN_IMAGE", input, "the plain program image to read");
    app.add_option("SCRAMBLED_OUTPUT", output, "the scrambled file to write");
    if (const int code = parse_tool_command_line(app, argc, argv); code >= 0) {
        return code;
    }

    std::vector<uint8_t> plain;
    std::string reason;
    if (!read_whole_file(input, &plain, &reason)) {
        std::fprintf(stderr, "scramble: cannot read %s: %s\n", input.c_str(), reason.c_str());
        return TOOL_EXIT_FILE_PROBLEM;
    }
    // The check comes before the write, so a refused image causes no write to the output path. The
    // text is printed straight after the file's name with no colon, so it has to read as the rest
    // of that sentence.
    if (const std::string problem = plain_image_problem(plain); !problem.empty()) {
        std::fprintf(stderr, "scramble: %s %s\n", input.c_str(), problem.c_str());
        return TOOL_EXIT_FILE_PROBLEM;
    }
    // The input is already in memory here, so the write does not depend on the input file any
    // more.
    if (!write_whole_file(output, scramble_image(plain), &reason)) {
        std::fprintf(stderr, "scramble: cannot write %s: %s\n", output.c_str(), reason.c_str());
        return TOOL_EXIT_FILE_PROBLEM;
    }
    return TOOL_EXIT_OK;
}
