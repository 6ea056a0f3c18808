// The rules of a bootable ELF executable, each broken in a copy of a real guest program's ELF
// (the demo, as the SH-4 cross compiler links it), and a run of random mutations that the parser
// must refuse or accept without reading outside the bytes it is given.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "bootfile/elf_executable.h"

namespace talvo {

namespace {

#ifdef REAL_ELF

// A file that can't be opened gives an empty vector rather than an error, so callers have to check
// the size; SetUp does so before it reads a field.
std::vector<uint8_t> read_file(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Stores the low byte first, as the little-endian ELF does: 0x1234 at 10 becomes 0x34 at 10 and
// 0x12 at 11. The checked at() throws on a wrong offset, so a mistaken test case fails instead of
// writing past the vector.
void put16(std::vector<uint8_t>& file, size_t at, uint16_t value)
{
    file.at(at) = static_cast<uint8_t>(value);
    file.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& file, size_t at, uint32_t value)
{
    put16(file, at, static_cast<uint16_t>(value));
    put16(file, at + 2, static_cast<uint16_t>(value >> 16));
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

uint32_t get32(const std::vector<uint8_t>& file, size_t at)
{
    // Only the top byte is made unsigned first: the bytes promote to int, and one of 0x80 or more,
    // such as the 0x8C of a load address, would overflow a signed int when shifted by 24.
    return file.at(at) | file.at(at + 1) << 8 | file.at(at + 2) << 16 | static_cast<uint32_t>(file.at(at + 3)) << 24;
}

// Field offsets in the 32-bit ELF header and in a program header.
constexpr size_t E_ENTRY = 24, E_PHOFF = 28, E_PHENTSIZE = 42, E_PHNUM = 44;
constexpr size_t P_OFFSET = 4, P_VADDR = 8, P_PADDR = 12, P_FILESZ = 16, P_MEMSZ = 20;

struct Parsed {
    bool ok;
    ElfLayout layout;
    std::string error;
};

// Parses a copy that holds exactly the file's bytes (or its first ELF_HEAD_LIMIT, as the shell
// reads it), so that the sanitizers see any read past them.
Parsed parse(const std::vector<uint8_t>& file)
{
    const std::vector<uint8_t> head(file.begin(), file.begin() + std::min<size_t>(file.size(), ELF_HEAD_LIMIT));
    Parsed parsed{false, {}, ""};
    parsed.ok = parse_elf_executable(head, file.size(), &parsed.layout, &parsed.error);
    return parsed;
}

class RealElf : public ::testing::Test {
protected:
    void SetUp() override
    {
        elf = read_file(REAL_ELF);
        // A 32-bit ELF header takes 52 bytes, so past this point E_PHOFF can be read. A fatal
        // failure here keeps the test body from running on an empty vector.
        ASSERT_GT(elf.size(), 52u) << REAL_ELF;
        table = get32(elf, E_PHOFF);
        // The linker's first program header is the one loadable segment, at 0x8C010000.
        ASSERT_EQ(get32(elf, table), 1u) << "PT_LOAD first";
    }

    size_t segment_field(size_t field) const { return table + field; }

    std::vector<uint8_t> elf;
    size_t table = 0;
};

TEST_F(RealElf, TheLinkedProgramIsTheImageAtItsLoadAddress)
{
    const Parsed parsed = parse(elf);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.layout.entry, 0x8C010000u);
    ASSERT_EQ(parsed.layout.segments.size(), 1u) << "GNU_STACK and other headers load nothing";
    const ElfSegment& segment = parsed.layout.segments[0];
    EXPECT_EQ(segment.index, 0u);
    EXPECT_EQ(segment.ram_offset, 0x10000u);
    EXPECT_GE(segment.memory_size, segment.file_size) << ".bss follows the file's bytes";

    // objcopy's raw image of the same program is exactly the segment's bytes in the file.
    const std::vector<uint8_t> image = read_file(REAL_IMAGE);
    // The sizes must match before the comparison, since std::equal takes its length from the image
    // alone and could run past the end of elf with a longer one.
    ASSERT_EQ(segment.file_size, image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), elf.begin() + segment.file_offset));
}

// Each case changes a fresh copy and expects the matching refusal, which also pins the order of
// the checks where one change breaks two rules. Moving the segment to 0x8D000000, for instance,
// also strands the entry point at 0x8C010000, yet the segment's own message has to come first.
TEST_F(RealElf, EachRuleRefusedWithItsMessage)
{
    const uint32_t file_size = static_cast<uint32_t>(elf.size());
    // Used to build near misses: a load address of 0x8D000000 - memory_size + 4 puts the segment's
    // last 4 bytes beyond main memory, and an entry of 0x8C010000 + memory_size is the first
    // address after the segment.
    const uint32_t memory_size = get32(elf, segment_field(P_MEMSZ));
    // The wrap cases guard against 32-bit sums: a program header table at 0xFFFFFFF0 plus one
    // 32-byte header would end at 0x10 and look as if it fitted. Lambdas that capture do so by
    // reference, so they may run only inside this test.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> mutate;
        std::string message;
    } cases[] = {
        {"magic", [](auto& f) { f[1] = 'e'; }, "not an ELF file"},
        {"cut inside the header", [](auto& f) { f.resize(40); }, "the ELF header is cut short (40 bytes)"},
        {"64-bit", [](auto& f) { f[4] = 2; }, "not an SH-4 little-endian executable (class 2, not 32-bit)"},
        {"big-endian", [](auto& f) { f[5] = 2; }, "not an SH-4 little-endian executable (byte order 2, not little-endian)"},
        {"x86-64", [](auto& f) { put16(f, 18, 62); }, "not an SH-4 little-endian executable (machine 62)"},
        {"shared object", [](auto& f) { put16(f, 16, 3); }, "not an SH-4 little-endian executable (type 3, not an executable)"},
        {"short program headers", [](auto& f) { put16(f, E_PHENTSIZE, 16); }, "program headers of 16 bytes are too short"},
        {"program headers past the end", [&](auto& f) { put32(f, E_PHOFF, file_size - 16); },
         "the program headers lie past the end of the file"},
        {"program header offset wraps", [](auto& f) { put32(f, E_PHOFF, 0xFFFFFFF0); },
         "the program headers lie past the end of the file"},
        {"too many program headers", [](auto& f) { put16(f, E_PHNUM, 0xFFFF); },
         "the program headers lie past the end of the file"},
        {"file cut inside the program headers", [&](auto& f) { f.resize(table + 8); },
         "the program headers lie past the end of the file"},
        {"segment outside main memory", [&](auto& f) { put32(f, segment_field(P_PADDR), 0x8D000000); },
         "segment 0 at 0x8D000000 lies outside main memory"},
        {"segment below main memory", [&](auto& f) { put32(f, segment_field(P_PADDR), 0x8BFFFF00); },
         "segment 0 at 0x8BFFFF00 lies outside main memory"},
        {"segment running past main memory", [&](auto& f) { put32(f, segment_field(P_PADDR), 0x8D000000 - memory_size + 4); },
         "segment 0 at " + hex(0x8D000000 - memory_size + 4) + " lies outside main memory"},
        {"segment wrapping past 0xFFFFFFFF", [&](auto& f) { put32(f, segment_field(P_PADDR), 0xFFFFFF00); },
         "segment 0 at 0xFFFFFF00 wraps past the end of the address space"},
        {"segment over the firmware stub", [&](auto& f) { put32(f, segment_field(P_PADDR), 0x8C000080); },
         "segment 0 at 0x8C000080 overlaps the firmware stub and its vector words (the first 256 bytes of main memory)"},
        {"segment over the vector words through another mirror", [&](auto& f) { put32(f, segment_field(P_PADDR), 0x0C0000F0); },
         "segment 0 at 0x0C0000F0 overlaps the firmware stub and its vector words (the first 256 bytes of main memory)"},
        {"more file bytes than memory", [&](auto& f) { put32(f, segment_field(P_MEMSZ), get32(f, segment_field(P_FILESZ)) - 4); },
         "segment 0 at 0x8C010000: more bytes in the file"},
        {"segment bytes past the end of the file", [&](auto& f) { put32(f, segment_field(P_OFFSET), file_size - 8); },
         "segment 0 at 0x8C010000: its bytes lie outside the file"},
        {"segment offset wraps", [&](auto& f) { put32(f, segment_field(P_OFFSET), 0xFFFFFFFF); },
         "segment 0 at 0x8C010000: its bytes lie outside the file"},
        {"entry outside the segments", [](auto& f) { put32(f, E_ENTRY, 0x8C008300); },
         "entry point 0x8C008300 lies in no loaded segment"},
        {"entry just past the segment", [&](auto& f) { put32(f, E_ENTRY, 0x8C010000 + memory_size); },
         "entry point " + hex(0x8C010000 + memory_size) + " lies in no loaded segment"},
        {"odd entry", [](auto& f) { put32(f, E_ENTRY, 0x8C010001); },
         "entry point 0x8C010001 is odd; instructions start at even addresses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> copy = elf;
        c.mutate(copy);
        const Parsed parsed = parse(copy);
        EXPECT_FALSE(parsed.ok);
        // Compares only as many characters as the case gives, so a message may go on with details
        // that the table leaves out. A shorter or empty error doesn't match.
        EXPECT_EQ(parsed.error.substr(0, c.message.size()), c.message);
    }
}

TEST_F(RealElf, TheLoadAddressNotTheVirtualOneDecidesAndAnyMirrorServes)
{
    std::vector<uint8_t> copy = elf;
    // An address far from main memory: the copy is still accepted, which shows that the virtual
    // address takes no part. The load address and the entry use different mirrors, and both reduce
    // to 0x0C010000 once the top three bits are dropped.
    put32(copy, segment_field(P_VADDR), 0x12345678);
    put32(copy, segment_field(P_PADDR), 0xAC010000);
    put32(copy, E_ENTRY, 0x0C010000);
    const Parsed parsed = parse(copy);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.layout.segments[0].ram_offset, 0x10000u);
    EXPECT_EQ(parsed.layout.entry, 0x0C010000u) << "PC starts at the entry point as written";

    // A segment may end on the last byte of main memory.
    put32(copy, segment_field(P_PADDR), 0x8D000000 - get32(copy, segment_field(P_MEMSZ)));
    put32(copy, E_ENTRY, get32(copy, segment_field(P_PADDR)));
    EXPECT_TRUE(parse(copy).ok);
}

// Random mutations of the real ELF's header and program headers, and of its length: the parser
// either refuses with a reason or gives a layout that keeps every rule. Run under the sanitizers
// by the sanitized test build, which catches any read outside the bytes.
TEST_F(RealElf, RandomMutationsAreRefusedOrKeepEveryRule)
{
    // The fixed seed repeats the same sequence on each run, so the round number in a failure
    // message is enough to find the mutation again.
    std::mt19937 random(20261216);
    // End of the program header table, at 32 bytes a header: a table at 52 with 2 headers ends at
    // 52 + 64 = 116. The changes below are aimed at this range and the 16 bytes after it.
    const size_t header_bytes = table + 32 * size_t{static_cast<uint16_t>(elf[E_PHNUM] | elf[E_PHNUM + 1] << 8)};
    // Values that sit on the edges the rules test.
    const uint32_t edges[] = {0, 1, 2, 0x20, 0x34, 0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                              0xFFFFFFFE, 0x0C000000, 0x0C0000FF, 0x0C000100, 0x8C010000, 0x8CFFFFFF, 0x8D000000,
                              0xAC000100, static_cast<uint32_t>(elf.size()), static_cast<uint32_t>(elf.size() - 1)};
    int accepted = 0, refused = 0;
    for (int round = 0; round < 20000; round++) {
        std::vector<uint8_t> copy(elf.begin(), elf.begin() + std::min(elf.size(), ELF_HEAD_LIMIT + size_t{64}));
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; i++) {
            const size_t at = random() % std::min(copy.size(), header_bytes + 16);
            switch (random() % 3) {
            case 0:
                copy[at] = static_cast<uint8_t>(random());
                break;
            case 1:
                // Rounding down to a multiple of 4 lines the word up with the header fields, so at
                // = 30 overwrites all of E_PHOFF at 28. The bound is tested on the unrounded
                // offset, which is never the smaller one.
                if (at + 4 <= copy.size()) put32(copy, at & ~size_t{3}, edges[random() % std::size(edges)]);
                break;
            default:
                if (at + 4 <= copy.size()) put32(copy, at & ~size_t{3}, static_cast<uint32_t>(random()));
                break;
            }
        }
        if (random() % 8 == 0) {
            copy.resize(random() % (header_bytes + 64));
        }
        // In about three rounds of four the parser is told the real file's size although it may
        // hold fewer bytes, so it has to bound its header reads by the bytes in hand and not by
        // this number.
        const uint64_t file_size = random() % 4 == 0 ? copy.size() : elf.size();
        const std::vector<uint8_t> head(copy.begin(), copy.begin() + std::min<size_t>(copy.size(), file_size));

        ElfLayout layout;
        std::string error;
        if (!parse_elf_executable(head, file_size, &layout, &error)) {
            ASSERT_FALSE(error.empty()) << "round " << round;
            refused++;
            continue;
        }
        accepted++;
        bool entry_inside = false;
        for (const ElfSegment& segment : layout.segments) {
            // Summed in 64 bits, because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass.
            ASSERT_LE(uint64_t{segment.file_offset} + segment.file_size, file_size) << "round " << round;
            ASSERT_LE(segment.file_size, segment.memory_size) << "round " << round;
            ASSERT_GE(segment.ram_offset, FIRMWARE_AREA_SIZE) << "round " << round;
            ASSERT_LE(uint64_t{segment.ram_offset} + segment.memory_size, 0x1000000u) << "round " << round;
            // Drops the mirror bits, then the base: 0xAC010000 gives 0x0C010000 and then 0x10000.
            // An entry below main memory wraps to a huge value, which no segment inside 0x1000000
            // bytes can hold.
            const uint32_t entry = (layout.entry & 0x1FFFFFFF) - 0x0C000000;
            // Comparing the distance from the segment's start avoids a sum of two offsets, but it
            // means something only once entry is known not to lie below that start.
            entry_inside |= entry >= segment.ram_offset && entry - segment.ram_offset < segment.memory_size;
        }
        ASSERT_TRUE(entry_inside) << "round " << round;
        ASSERT_EQ(layout.entry % 2, 0u) << "round " << round;
    }
    // Both ways were taken often enough for the run to mean something.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 1000);
}

#else

// Leaves a visible skip under the same suite name. The fixture class RealElf doesn't exist in this
// branch, so a plain TEST can use the name.
TEST(RealElf, NotBuilt)
{
    GTEST_SKIP() << "built without the guest programs (TALVO_BUILD_GUEST=OFF): no real ELF to check";
}

#endif

}  // namespace

}  // namespace talvo
