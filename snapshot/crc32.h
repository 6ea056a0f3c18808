#pragma once
// CRC-32 as zlib, PNG and gzip compute it (reflected polynomial 0xEDB88320, initial and final
// value all ones): the check of each section of a state file.
#include <cstddef>
#include <cstdint>

namespace talvo {

// The CRC of `size` bytes, continued from `crc` (0 for a fresh start).
uint32_t crc32(const uint8_t* bytes, size_t size, uint32_t crc = 0);

}  // namespace talvo
