#pragma once
// An ELF executable as a boot file: what `sh4-linux-gnu-gcc` links, booted without turning it
// into a raw image first. Only the layout and its rules are here; the shell reads the file and
// copies the segments.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace talvo {

// The bytes a boot file starts with when it is an ELF file; a boot header never does.
constexpr uint8_t ELF_MAGIC[4] = {0x7F, 'E', 'L', 'F'};
// The ELF header and the program header table must lie within this many bytes from the start of
// the file, which is all the shell reads before the segments.
constexpr uint32_t ELF_HEAD_LIMIT = 0x10000;
// The first bytes of main memory hold the firmware stub and its two vector words.
constexpr uint32_t FIRMWARE_AREA_SIZE = 0x100;

bool starts_like_elf(std::span<const uint8_t> bytes);

// One loadable segment: `file_size` bytes from `file_offset` go to main memory at `ram_offset`
// (an offset into the 16 MiB of Program RAM), followed by zeros up to `memory_size`.
struct ElfSegment {
    uint32_t index;  // its place in the program header table, as messages name it
    uint32_t file_offset;
    uint32_t file_size;
    uint32_t ram_offset;
    uint32_t memory_size;
};

struct ElfLayout {
    uint32_t entry;  // the guest PC to start at
    std::vector<ElfSegment> segments;
};

// Checks the start of an ELF file (`head`: its first bytes, at most ELF_HEAD_LIMIT of them;
// `file_size`: the length of the whole file) against the rules of a bootable executable:
// 32-bit, little-endian, machine SH, type executable; the program header table within `head`;
// every loadable segment's bytes within the file, no more of them than its memory size, placed
// wholly in Program RAM through any mirror (by its physical address) without wrapping or
// touching the firmware area; the entry point inside a loaded segment. On success fills
// `layout`; otherwise returns false with the rule broken in `error`, in words for a user
// ("segment 2 at 0x8D000000 lies outside main memory"). Never reads outside `head`.
bool parse_elf_executable(std::span<const uint8_t> head, uint64_t file_size, ElfLayout* layout, std::string* error);

}  // namespace talvo
