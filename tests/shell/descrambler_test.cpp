// The descrambler against a model written straight from the format, and round trips through the
// scrambler, which shares its walk with the descrambler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <numeric>
#include <utility>

#include "memory/memory_map.h"
#include "scratch_dir.h"
#include "bootfile/descrambler.h"
#include "shell/loader.h"
#include "support/guest_machine.h"
#include "tools/boot_image.h"

namespace talvo {

namespace {

// The format, written out independently of the shared walk: if both agreed on a wrong order the
// round trip alone would not notice.
std::vector<uint8_t> model_unscramble(const std::vector<uint8_t>& file)
{
    // Only the low 16 bits of the length seed the generator, so 0x200064 bytes start it at 0x64.
    uint32_t seed = static_cast<uint32_t>(file.size()) & 0xFFFF;
    auto next = [&seed] {
        // Each step leaves a 15-bit state, and adding 0xC000 modulo 0x10000 spreads it over
        // 0xC000..0xFFFF and 0..0x3FFF. For a 32-byte file, 32 * 2109 + 9273 = 76761 is masked to
        // 11225 and 60377 is returned.
        seed = (seed * 2109 + 9273) & 0x7FFF;
        return (seed + 0xC000) & 0xFFFF;
    };
    std::vector<uint8_t> image(file.size());
    size_t read = 0;
    size_t base = 0;
    size_t remaining = file.size();
    // The sizes halve from 2 MiB down to one 32-byte slice. Below 2 MiB the inner loop runs at
    // most once per size, because less than twice the chunk is left by then.
    for (size_t chunk = 0x200000; chunk >= 32; chunk /= 2) {
        while (remaining >= chunk) {
            std::vector<uint32_t> order(chunk / 32);
            std::iota(order.begin(), order.end(), 0u);
            // Index 0 is included although it has nothing left to swap with: it still draws from
            // the generator, and the next chunk depends on that state.
            for (int64_t i = static_cast<int64_t>(order.size()) - 1; i >= 0; i--) {
                // The draw is at most 0xFFFF, so x is below i whenever i is above 0. With at most
                // 65536 slices in a chunk the product still fits in 32 bits.
                const uint32_t x = (next() * static_cast<uint32_t>(i)) >> 16;
                std::swap(order[i], order[x]);
                // Later rounds swap only entries below i, so order[i] is final here. The file is
                // read front to back while the slices land scattered within the chunk.
                std::memcpy(&image[base + 32 * order[i]], &file[read], 32);
                read += 32;
            }
            base += chunk;
            remaining -= chunk;
        }
    }
    // The last 1 to 31 bytes are not scrambled and keep their place.
    if (remaining > 0) {
        std::memcpy(image.data() + base, file.data() + read, remaining);
    }
    return image;
}

// One reported stretch of the image. The defaulted comparison lets whole vectors of pieces be
// compared, and tail marks the final run shorter than a slice.
struct Piece {
    uint32_t base;
    uint32_t size;
    bool tail;
    bool operator==(const Piece&) const = default;
};

// Records the pieces in the order the shared walk reports them. Both callbacks return true so that
// the walk goes on to the end.
std::vector<Piece> split(uint32_t length)
{
    std::vector<Piece> pieces;
    split_scrambled_image(
        length,
        [&](uint32_t base, uint32_t size) {
            pieces.push_back({base, size, false});
            return true;
        },
        [&](uint32_t base, uint32_t count) {
            pieces.push_back({base, count, true});
            return true;
        });
    return pieces;
}

TEST(ScrambledSplit, ChunksFollowTheSetBitsOfTheLength)
{
    // 0x200000 + 100 leaves 100 = 64 + 32 + 4 after the first chunk. 0x400000 needs two chunks
    // because none is larger than 2 MiB, and 0x1FFFFF uses each smaller size once before a tail of
    // 31.
    const struct {
        uint32_t length;
        std::vector<Piece> pieces;
    } cases[] = {
        {0, {}},
        {1, {{0, 1, true}}},
        {31, {{0, 31, true}}},
        {32, {{0, 32, false}}},
        {33, {{0, 32, false}, {32, 1, true}}},
        {0x200000 + 100, {{0, 0x200000, false}, {0x200000, 64, false}, {0x200040, 32, false}, {0x200060, 4, true}}},
        {0x400000 + 0x300, {{0, 0x200000, false}, {0x200000, 0x200000, false}, {0x400000, 0x200, false}, {0x400200, 0x100, false}}},
        {0x1FFFFF, {{0, 0x100000, false}, {0x100000, 0x80000, false}, {0x180000, 0x40000, false}, {0x1C0000, 0x20000, false},
                    {0x1E0000, 0x10000, false}, {0x1F0000, 0x8000, false}, {0x1F8000, 0x4000, false}, {0x1FC000, 0x2000, false},
                    {0x1FE000, 0x1000, false}, {0x1FF000, 0x800, false}, {0x1FF800, 0x400, false}, {0x1FFC00, 0x200, false},
                    {0x1FFE00, 0x100, false}, {0x1FFF00, 0x80, false}, {0x1FFF80, 0x40, false}, {0x1FFFC0, 0x20, false},
                    {0x1FFFE0, 31, true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.length), c.pieces) << "length 0x" << std::hex << c.length;
    }
}

TEST(ScrambleGenerator, SeedIsTheLowSixteenBitsAndStatesStayBelow0x8000)
{
    ScrambleWalk walk(0x3ABCD);
    EXPECT_EQ(walk.seed(), 0xABCDu);
    // The state has 32768 possible values, so 70000 steps run through the whole cycle more than
    // twice.
    for (int i = 0; i < 70000; i++) {
        const uint32_t before = walk.seed();
        const uint16_t r = walk.next();
        ASSERT_EQ(walk.seed(), (before * 2109 + 9273) & 0x7FFF);
        // Subtracting 0x4000 in 16 bits equals adding 0xC000, the form the model uses.
        ASSERT_EQ(r, static_cast<uint16_t>(walk.seed() - 0x4000));
    }
}

class Descrambler : public GuestMachine {
protected:
    ScratchDir dir;

    // Unscrambles a file through the loader's path (a real stream) into guest main memory.
    std::vector<uint8_t> load(const std::vector<uint8_t>& file)
    {
        const std::string path = dir.write("program", file);
        std::FILE* stream = std::fopen(path.c_str(), "rb");
        // A function that returns a value cannot use the ASSERT macros, hence EXPECT throughout.
        EXPECT_NE(stream, nullptr);
        const int64_t length = file_length(stream);
        EXPECT_EQ(length, static_cast<int64_t>(file.size()));
        EXPECT_TRUE(load_scrambled(stream, ram_buffer + PROGRAM_LOAD_OFFSET, static_cast<uint32_t>(length)).ok);
        std::fclose(stream);
        return std::vector<uint8_t>(ram_buffer + PROGRAM_LOAD_OFFSET, ram_buffer + PROGRAM_LOAD_OFFSET + file.size());
    }
};

TEST_F(Descrambler, MatchesTheModelAndUndoesTheScrambler)
{
    // The lengths cover no data, a lone tail, whole slices with and without a tail, and repeated 2
    // MiB chunks: 0x5A5A5B holds two of them, smaller chunks and a tail of 27 bytes.
    for (uint32_t length : {0u, 1u, 31u, 32u, 33u, 64u, 4096u + 96u, 0x200000u + 100u, 0x5A5A5Bu}) {
        SCOPED_TRACE(testing::Message() << "length 0x" << std::hex << length);
        const std::vector<uint8_t> plain = pattern_bytes(length, length);
        const std::vector<uint8_t> scrambled = scramble_image(plain);
        ASSERT_EQ(scrambled.size(), plain.size());
        EXPECT_EQ(model_unscramble(scrambled), plain);
        EXPECT_EQ(load(scrambled), plain);
        EXPECT_EQ(unscramble_image(scrambled), plain);
        // Short files may come out unchanged: in a chunk of two slices the draw for index 1 always
        // gives 0, which puts both slices back where they were.
        if (length >= 4096) {
            EXPECT_NE(scrambled, plain) << "slices must really move";
        }
    }
}

TEST_F(Descrambler, AFileOfOneSliceIsCopiedAndStepsTheGeneratorOnce)
{
    const std::vector<uint8_t> file = pattern_bytes(32, 7);
    EXPECT_EQ(load(file), file);
    ScrambleWalk walk(file.size());
    std::vector<uint32_t> visited;
    walk.walk_chunk(32, [&](uint32_t offset) {
        visited.push_back(offset);
        return true;
    });
    EXPECT_EQ(visited, std::vector<uint32_t>{0});
    // Even a lone slice costs one draw, so the state must be 11225 and not the seed 32.
    EXPECT_EQ(walk.seed(), (32u * 2109 + 9273) & 0x7FFF);
}

TEST_F(Descrambler, WritesNothingBeyondTheLength)
{
    // The fill reaches past the 0x205 bytes loaded, a 0x200 chunk and a tail of 5, so a stray
    // write would replace an 0xEE.
    std::memset(ram_buffer + PROGRAM_LOAD_OFFSET, 0xEE, 0x300);
    load(scramble_image(pattern_bytes(0x200 + 5, 3)));
    for (uint32_t i = 0x205; i < 0x300; i++) {
        ASSERT_EQ(ram_buffer[PROGRAM_LOAD_OFFSET + i], 0xEE) << "offset 0x" << std::hex << i;
    }
}

TEST_F(Descrambler, AShortReadStopsWithReadErrorAndExitCodeOne)
{
    // The file lost its last bytes after it was measured: a slice read comes up short, and so
    // does a tail read. The walk stops there; the entry point shows the text and exits.
    for (uint32_t have : {100u, 0x1000u + 10u}) {
        const std::string path = dir.write("short", pattern_bytes(have, 1));
        std::FILE* stream = std::fopen(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        // With 100 bytes present the length claims 140, a 128-byte chunk and a 12-byte tail. The
        // fourth slice then finds only 4 of its 32 bytes.
        const Outcome outcome = load_scrambled(stream, ram_buffer + PROGRAM_LOAD_OFFSET, have + 40);
        std::fclose(stream);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.title, "");
        EXPECT_EQ(outcome.message, "Read error!\n");
    }
    const Outcome shown = load_outcome(LoadResult::read_error);
    EXPECT_EQ(shown.exit_code, 1);
    EXPECT_EQ(shown.message, "Read error!\n");
}

}  // namespace

}  // namespace talvo
