#pragma once
// Loading a scrambled program file: the file is read strictly in sequence and every 32-byte
// slice goes to its place, so that memory ends up holding the plain program image.
#include <cstdint>
#include <cstdio>

#include "base/stop_reason.h"
#include "bootfile/scramble_walk.h"

namespace talvo {

// The text written to standard error for a short read, and the exit code it ends with.
constexpr const char* READ_ERROR_TEXT = "Read error!\n";
constexpr int READ_ERROR_EXIT_CODE = 1;

// Reads count bytes into destination in one request; false on a short read.
bool read_exact(std::FILE* file, uint8_t* destination, uint32_t count);

// Unscrambles the first `length` bytes of the file, read from its start, into destination,
// which must have room for `length` bytes. The caller measures the length once (file_length)
// and checks the room, so a file that grows meanwhile cannot make this write further. A short
// read stops at once with the outcome "Read error!\n" (no box) and exit code 1; the bytes
// already placed stay.
Outcome load_scrambled(std::FILE* file, uint8_t* destination, uint32_t length);

}  // namespace talvo
