/*
 * Decides from a file's first bytes whether it can be booted, and turns them into a load plan
 * without reading the file or touching guest memory. parse_elf_executable checks the identity
 * fields, then the bounds of the program header table, then passes each loadable entry to
 * check_segment, and last tests the entry point against the segments kept. The size checks come
 * before the reads they cover, because the field readers check nothing themselves. A broken rule
 * ends the parse through refuse, which leaves the reason in the caller's string.
 */
#include "bootfile/elf_executable.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "bootfile/boot_header.h"

namespace talvo {

namespace {

// Program RAM in the 29-bit physical map; a segment's physical address drops the top three bits.
constexpr uint32_t PROGRAM_RAM_FIRST = 0x0C000000;
// Mirrors fall together under this mask: 0x8C010000 and 0xAC010000 both become 0x0C010000.
constexpr uint32_t PHYSICAL_MASK = 0x1FFFFFFF;

// The fields of the 32-bit ELF header and program header that the loader uses, by offset.
constexpr size_t ELF_HEADER_SIZE = 52;
constexpr size_t EI_CLASS = 4, EI_DATA = 5;
constexpr size_t E_TYPE = 16, E_MACHINE = 18, E_ENTRY = 24, E_PHOFF = 28, E_PHENTSIZE = 42, E_PHNUM = 44;
constexpr size_t PROGRAM_HEADER_SIZE = 32;
constexpr size_t P_TYPE = 0, P_OFFSET = 4, P_PADDR = 12, P_FILESZ = 16, P_MEMSZ = 20;

constexpr uint8_t ELFCLASS32 = 1;
constexpr uint8_t ELFDATA2LSB = 1;
constexpr uint16_t ET_EXEC = 2;
constexpr uint16_t EM_SH = 42;
constexpr uint32_t PT_LOAD = 1;

// Little-endian fields; the caller has checked that they lie within the bytes.
uint16_t field16(std::span<const uint8_t> bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

uint32_t field32(std::span<const uint8_t> bytes, size_t at)
{
    return field16(bytes, at) | static_cast<uint32_t>(field16(bytes, at + 2)) << 16;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Returns false so that a failed check can store its reason and leave in one statement; error must
// not be null.
bool refuse(std::string* error, std::string reason)
{
    *error = std::move(reason);
    return false;
}

std::string not_executable(const std::string& detail) { return "not an SH-4 little-endian executable (" + detail + ")"; }

// The rules of one loadable segment; `segment` gets its place in main memory.
bool check_segment(std::span<const uint8_t> header, uint32_t index, uint64_t file_size, ElfSegment* segment,
                   std::string* error)
{
    const uint32_t offset = field32(header, P_OFFSET);
    const uint32_t address = field32(header, P_PADDR);
    const uint32_t bytes_in_file = field32(header, P_FILESZ);
    const uint32_t bytes_in_memory = field32(header, P_MEMSZ);
    const std::string name = "segment " + std::to_string(index) + " at " + hex(address);

    // Added in 64 bits: offset 0xFFFFFFF0 with 0x20 bytes would wrap to 0x10 in 32 bits and pass.
    if (uint64_t{offset} + bytes_in_file > file_size) {
        return refuse(error, name + ": its bytes lie outside the file");
    }
    if (bytes_in_file > bytes_in_memory) {
        return refuse(error, name + ": more bytes in the file (" + hex(bytes_in_file) + ") than in memory (" +
                                 hex(bytes_in_memory) + ")");
    }
    const uint64_t end = uint64_t{address} + bytes_in_memory;
    if (end > 0x100000000ull) {
        return refuse(error, name + " wraps past the end of the address space");
    }
    const uint32_t physical = address & PHYSICAL_MASK;
    // The end is exclusive: 0x100 bytes at 0x8CFFFF00 reach exactly 0x0D000000 and fit, one more
    // byte does not. Empty segments skip the placement rules, since the caller drops them.
    if (bytes_in_memory > 0 &&
        (physical < PROGRAM_RAM_FIRST || uint64_t{physical} + bytes_in_memory > PROGRAM_RAM_FIRST + MAIN_MEMORY_SIZE)) {
        return refuse(error, name + " lies outside main memory");
    }
    // The start alone decides, as the check above has ruled out anything below main memory;
    // 0x8C000100 is the first address accepted.
    if (bytes_in_memory > 0 && physical < PROGRAM_RAM_FIRST + FIRMWARE_AREA_SIZE) {
        return refuse(error, name + " overlaps the firmware stub and its vector words (the first " +
                                 std::to_string(FIRMWARE_AREA_SIZE) + " bytes of main memory)");
    }
    *segment = ElfSegment{index, offset, bytes_in_file, physical - PROGRAM_RAM_FIRST, bytes_in_memory};
    return true;
}

}  // namespace

bool starts_like_elf(std::span<const uint8_t> bytes)
{
    return bytes.size() >= sizeof ELF_MAGIC && std::equal(std::begin(ELF_MAGIC), std::end(ELF_MAGIC), bytes.begin());
}

bool parse_elf_executable(std::span<const uint8_t> head, uint64_t file_size, ElfLayout* layout, std::string* error)
{
    // Bytes of the buffer beyond the file's length are cut off, so they cannot be taken for file
    // content.
    head = head.first(static_cast<size_t>(std::min<uint64_t>(head.size(), file_size)));
    if (!starts_like_elf(head)) {
        return refuse(error, "not an ELF file");
    }
    if (head.size() < ELF_HEADER_SIZE) {
        return refuse(error, "the ELF header is cut short (" + std::to_string(head.size()) + " bytes)");
    }
    if (head[EI_CLASS] != ELFCLASS32) {
        return refuse(error, not_executable("class " + std::to_string(head[EI_CLASS]) + ", not 32-bit"));
    }
    // Must precede the first field16 call, which assumes this byte order; class and byte order are
    // single bytes and can be read without it.
    if (head[EI_DATA] != ELFDATA2LSB) {
        return refuse(error, not_executable("byte order " + std::to_string(head[EI_DATA]) + ", not little-endian"));
    }
    if (const uint16_t machine = field16(head, E_MACHINE); machine != EM_SH) {
        return refuse(error, not_executable("machine " + std::to_string(machine)));
    }
    if (const uint16_t type = field16(head, E_TYPE); type != ET_EXEC) {
        return refuse(error, not_executable("type " + std::to_string(type) + ", not an executable"));
    }

    const uint32_t table = field32(head, E_PHOFF);
    const uint16_t entry_size = field16(head, E_PHENTSIZE);
    const uint16_t count = field16(head, E_PHNUM);
    // Longer entries are accepted: entry_size is the stride, and only the first 32 bytes of each
    // are read.
    if (count > 0 && entry_size < PROGRAM_HEADER_SIZE) {
        return refuse(error, "program headers of " + std::to_string(entry_size) + " bytes are too short");
    }
    const uint64_t table_end = uint64_t{table} + uint64_t{count} * entry_size;
    if (table_end > file_size) {
        return refuse(error, "the program headers lie past the end of the file");
    }
    // Past this check every entry lies within head, so the subspan calls below stay in bounds.
    if (table_end > head.size()) {
        return refuse(error, "the program headers lie beyond the first " + std::to_string(ELF_HEAD_LIMIT / 1024) +
                                 " KiB of the file");
    }

    // Built locally, so the caller's layout stays unchanged when a later check fails.
    ElfLayout result{field32(head, E_ENTRY), {}};
    for (uint32_t index = 0; index < count; index++) {
        const std::span<const uint8_t> header = head.subspan(table + size_t{index} * entry_size, PROGRAM_HEADER_SIZE);
        if (field32(header, P_TYPE) != PT_LOAD) {
            continue;
        }
        ElfSegment segment{};
        if (!check_segment(header, index, file_size, &segment, error)) {
            return false;
        }
        // Nothing is lost here, because check_segment allows no file bytes beyond the memory size.
        if (segment.memory_size > 0) {
            result.segments.push_back(segment);
        }
    }

    // Compared by physical address, so an entry at 0xAC010000 matches a segment linked at
    // 0x8C010000; the layout keeps the address as the file gives it.
    const uint32_t entry = result.entry & PHYSICAL_MASK;
    const bool entry_loaded = std::ranges::any_of(result.segments, [entry](const ElfSegment& segment) {
        const uint32_t first = PROGRAM_RAM_FIRST + segment.ram_offset;
        // The first test keeps the subtraction from wrapping. With 0x200 bytes at 0x0C010000,
        // entry 0x0C0101FE gives 0x1FE and passes, while 0x0C010200 gives 0x200 and fails.
        return first <= entry && entry - first < segment.memory_size;
    });
    if (!entry_loaded) {
        return refuse(error, "entry point " + hex(result.entry) + " lies in no loaded segment");
    }
    if (result.entry % 2 != 0) {
        return refuse(error, "entry point " + hex(result.entry) + " is odd; instructions start at even addresses");
    }
    *layout = std::move(result);
    return true;
}

}  // namespace talvo
