#pragma once
// Building and reshaping state files for the decoder's tests: a state with something in every
// section, the place of each section in a file, and a file's checks made right again after a
// deliberate change, so that a test reaches the checks behind them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "snapshot/snapshot.h"

namespace talvo {

// Registers, retired count, display registers and pages in every storage area (the first and
// the last page of each among them) all set from the seed.
Snapshot varied_state(uint32_t seed);

struct SectionPlace {
    size_t header;  // offset of the 20-byte section header
    size_t stored;  // offset of the stored bytes
    uint32_t stored_size;
};
// The sections a well-formed file holds, in order; stops at the first that leaves the file.
std::vector<SectionPlace> section_places(const std::vector<uint8_t>& file);

// Recomputes the header's CRC and every section's CRC the file's lengths still reach.
void fix_checks(std::vector<uint8_t>& file);

// Replaces section `index`'s stored bytes with a zstd frame of `content` (with its content size
// unless `with_size` is false), keeping the header's content length, and fixes the checks.
void replace_section(std::vector<uint8_t>& file, size_t index, const std::vector<uint8_t>& content,
                     bool with_size = true);
// The decompressed content of section `index`.
std::vector<uint8_t> section_content(const std::vector<uint8_t>& file, size_t index);

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at);
void set_le32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

}  // namespace talvo
