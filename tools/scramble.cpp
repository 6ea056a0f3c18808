// scramble: turns a plain program image into the scrambled file the loader reads when
// "Scrambled" is chosen (the default).
#include <cstdio>
#include <cstring>
#include <string>

#include "bootfile/boot_header.h"
#include "tools/boot_image.h"

using namespace talvo;

namespace {

const char* const usage = "usage: scramble PLAIN_IMAGE SCRAMBLED_OUTPUT";

// PROGRAM_ROOM fills the %u, so the limit shown is the same one main enforces.
void print_help()
{
    std::printf("%s\n\n"
                "Writes PLAIN_IMAGE (a raw program image for 0x8C010000) in the scrambled\n"
                "order: chunks of 2 MiB and each smaller power of two down to 32 bytes, whose\n"
                "32-byte slices are stored in the order the loader's descrambler undoes, and a\n"
                "plain tail of fewer than 32 bytes. The image may be at most %u bytes, the room\n"
                "in guest main memory from 0x8C010000.\n",
                usage, PROGRAM_ROOM);
}

}  // namespace

// Exits with 2 only for a wrong argument count; an unreadable input, an image that is too large
// and a failed write all give 1.
int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_help();
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    std::vector<uint8_t> plain;
    if (!read_whole_file(input, &plain)) {
        std::fprintf(stderr, "scramble: cannot read %s\n", input.c_str());
        return 1;
    }
    // An image of exactly PROGRAM_ROOM bytes still passes. Testing before scrambling leaves the
    // output file untouched on refusal, and keeps the size within the 32 bits that scramble_image
    // narrows it to.
    if (plain.size() > PROGRAM_ROOM) {
        std::fprintf(stderr, "scramble: %s has %zu bytes; at most %u fit in guest memory\n", input.c_str(), plain.size(),
                     PROGRAM_ROOM);
        return 1;
    }
    // The input has been read in full and closed by now, so both arguments may name the same file,
    // though a failed write then costs the plain image.
    if (!write_whole_file(output, scramble_image(plain))) {
        std::fprintf(stderr, "scramble: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
