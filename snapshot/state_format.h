#pragma once
// The state file: a Snapshot as bytes. All numbers are little-endian.
//
//   Header, 24 bytes:
//     0   12  "Talvo state\n"
//     12   4  format version (STATE_FORMAT_VERSION)
//     16   4  number of sections that follow (7)
//     20   4  CRC-32 of bytes 0-19
//   Then each section, in the order of the table below:
//     0    8  tag: ASCII, padded with spaces
//     8    4  stored length L: the bytes after this 20-byte section header
//     12   4  content length: the section's bytes once decompressed (fixed per tag)
//     16   4  CRC-32 of bytes 0-15 of the section header and of the L stored bytes
//     20   L  one zstd frame holding the content, with its content size and checksum
//   Nothing follows the last section.
//
//   tag         content
//   "CPU     "  244 bytes: R0-R15, SR, the 32 FPU slots, GBR, VBR, MACH, MACL, PR, SSR, SPC,
//               DBR, SGR, PC, FPSCR, FPUL, 4 bytes each
//   "RETIRED "  8 bytes: guest instructions retired
//   "VIDEOREG"  4120 bytes: the display register block (4096), the status poll counter (4),
//               bytes per pixel (4), the frame rectangle's left, top, right, bottom (4 each)
//   "PROGRAM "  Program RAM, 16 MiB
//   "VIDEORAM"  Video RAM, 8 MiB
//   "FLASHROM"  Flash ROM, 1 MiB
//   "STACK   "  the stack area, 64 KiB
//
// Reading checks everything before it keeps anything: every length against the file and against
// the tag's fixed size (so a section never decompresses to more than its size), every CRC, the
// zstd checksums, and the values no running machine holds (SR and FPSCR bits that do not exist,
// a pixel size other than 2 or 4, a poll counter past its period, a frame rectangle larger than
// any display).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "snapshot/snapshot.h"

namespace talvo {

constexpr uint32_t STATE_FORMAT_VERSION = 1;
constexpr size_t STATE_HEADER_SIZE = 24;
constexpr size_t SECTION_HEADER_SIZE = 20;

// The file's bytes for a state.
std::vector<uint8_t> encode_state(const Snapshot& state);

// Decodes a whole state file held in memory (a fuzz target calls this with any bytes). On
// success fills `state`; otherwise returns false with the fault in words, such as "truncated:
// ..." or "not a Talvo state file", and leaves `state` as it was. Reads only the `size` bytes
// given and keeps at most the pages of guest storage the file holds.
bool decode_state(const uint8_t* bytes, size_t size, Snapshot* state, std::string* fault);

// The largest file encode_state can write: a longer file is not a state file.
size_t largest_state_file();

}  // namespace talvo
