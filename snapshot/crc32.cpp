/*
 * Computes CRC-32 four bytes at a time from tables built at compile time, with a loop over single
 * bytes for the last zero to three.
 */
#include "snapshot/crc32.h"

#include <array>

namespace talvo {

namespace {

// Four tables of 256 entries each, so that four bytes are folded in per step.
using CrcTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr CrcTables make_tables()
{
    CrcTables tables{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; bit++) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        for (size_t t = 1; t < 4; t++) {
            // Entry n of table t is the effect of byte n followed by t zero bytes.
            tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
        }
    }
    return tables;
}

constexpr CrcTables tables = make_tables();

}  // namespace

uint32_t crc32(const uint8_t* bytes, size_t size, uint32_t crc)
{
    // Undoes the final inversion of an earlier call, so crc32(b, m, crc32(a, n)) is the CRC of a
    // followed by b.
    uint32_t c = ~crc;
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        c ^= static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
             static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
        // The byte read first has three more after it, hence table 3.
        c = tables[3][c & 0xFF] ^ tables[2][(c >> 8) & 0xFF] ^ tables[1][(c >> 16) & 0xFF] ^ tables[0][c >> 24];
    }
    for (; i < size; i++) {
        c = tables[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    }
    return ~c;
}

}  // namespace talvo
