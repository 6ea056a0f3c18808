#pragma once
// Small ELF executables for the tests that boot one: a 32-bit little-endian SH executable with
// the given loadable segments, laid out as a linker would (headers first, then the bytes).
#include <cstdint>
#include <vector>

namespace talvo {

struct ElfPiece {
    uint32_t address;                // the segment's load (physical) address
    std::vector<uint8_t> bytes;      // its bytes in the file
    uint32_t memory_size = 0;        // 0: as many as bytes
};

std::vector<uint8_t> make_elf(const std::vector<ElfPiece>& pieces, uint32_t entry);

}  // namespace talvo
