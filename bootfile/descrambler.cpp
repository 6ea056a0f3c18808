/*
 * Fills memory with the plain program by reading the file front to back while the shared walk
 * chooses where each piece lands.
 */
#include "bootfile/descrambler.h"

namespace talvo {

bool read_exact(std::FILE* file, uint8_t* destination, uint32_t count)
{
    // One-byte items make fread's result a byte count.
    return std::fread(destination, 1, count, file) == count;
}

Outcome load_scrambled(std::FILE* file, uint8_t* destination, uint32_t length)
{
    std::rewind(file);
    const bool complete = walk_scrambled_image(length, [&](uint32_t offset, uint32_t count) {
        return read_exact(file, destination + offset, count);
    });
    if (!complete) {
        return Outcome::failure(READ_ERROR_EXIT_CODE, "", READ_ERROR_TEXT);
    }
    return Outcome::success();
}

}  // namespace talvo
