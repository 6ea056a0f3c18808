// The ELF parser on any bytes as the start of a boot file: whatever it accepts must be safe for
// the loader to copy as told (every segment inside the file and inside main memory, clear of the
// firmware area, the entry point inside a loaded segment), and it reads nothing outside the bytes
// it is given. Each input is parsed as a whole file, and again with only its first half read, as
// when the file is longer than the head the shell reads, and as the head of a long file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bootfile/boot_header.h"
#include "bootfile/elf_executable.h"
#include "fuzz/fuzz_check.h"

using namespace talvo;

namespace {

void parse_and_check(std::span<const uint8_t> head, uint64_t file_size)
{
    // A copy of exactly the bytes given, so that a read past them is caught.
    const std::vector<uint8_t> bytes(head.begin(), head.end());
    ElfLayout layout{0xDEADBEEF, {}};
    std::string error;
    if (!parse_elf_executable(bytes, file_size, &layout, &error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(layout.entry == 0xDEADBEEF && layout.segments.empty());  // left as it was
        return;
    }
    FUZZ_CHECK(starts_like_elf(bytes));
    bool entry_loaded = false;
    for (const ElfSegment& segment : layout.segments) {
        FUZZ_CHECK(uint64_t{segment.file_offset} + segment.file_size <= file_size);
        FUZZ_CHECK(segment.file_size <= segment.memory_size);
        FUZZ_CHECK(segment.memory_size > 0);
        FUZZ_CHECK(segment.ram_offset >= FIRMWARE_AREA_SIZE);
        FUZZ_CHECK(uint64_t{segment.ram_offset} + segment.memory_size <= MAIN_MEMORY_SIZE);
        const uint32_t entry = layout.entry & 0x1FFFFFFF;
        const uint32_t first = 0x0C000000 + segment.ram_offset;
        entry_loaded = entry_loaded || (entry >= first && entry - first < segment.memory_size);
    }
    FUZZ_CHECK(entry_loaded);
    FUZZ_CHECK(layout.entry % 2 == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> file(data, size);
    parse_and_check(file.first(size < ELF_HEAD_LIMIT ? size : ELF_HEAD_LIMIT), size);
    parse_and_check(file.first(size / 2), size);
    // A long file of which only the head is read: segments may lie past the bytes given.
    parse_and_check(file.first(size < ELF_HEAD_LIMIT ? size : ELF_HEAD_LIMIT), uint64_t{PROGRAM_ROOM} + size);
    return 0;
}
