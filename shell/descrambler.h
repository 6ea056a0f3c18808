#pragma once
// Scrambled program files: the file is cut into chunks of 2 MiB and every smaller power of two
// down to 32 bytes, and within each chunk its 32-byte slices are stored in a pseudo-random order
// that the console's own boot process uses. The constants are format constants.
//
// The walk below is shared by the descrambler (file order -> memory positions) and by the
// `scramble` tool (memory positions -> file order), so the two cannot drift apart.
#include <cstdint>
#include <cstdio>

constexpr uint32_t SCRAMBLE_MAX_CHUNK = 0x200000;
constexpr uint32_t SCRAMBLE_SLICE = 32;

extern uint32_t scramble_seed;
// One entry per slice of the largest chunk; refilled for every chunk.
extern int32_t slice_order[SCRAMBLE_MAX_CHUNK / SCRAMBLE_SLICE];

// Seeding is a plain assignment of the low 16 bits of the file's length.
inline void scramble_seed_from_length(uint64_t length) { scramble_seed = static_cast<uint32_t>(length & 0xFFFF); }
uint16_t scramble_next();

// Walks one chunk of `size` bytes (a multiple of 32, at most 2 MiB) in file order: for each
// 32-byte slice of the file, visit(offset) gets the slice's offset within the chunk.
template <typename Visit>
void walk_scrambled_chunk(uint32_t size, Visit&& visit)
{
    const int32_t n = static_cast<int32_t>(size / SCRAMBLE_SLICE);
    for (int32_t i = 0; i < n; i++) {
        slice_order[i] = i;
    }
    for (int32_t i = n - 1; i >= 0; i--) {
        const uint32_t r = scramble_next();
        const int32_t x = static_cast<int32_t>((r * static_cast<uint32_t>(i)) >> 16);
        const int32_t held = slice_order[i];
        slice_order[i] = slice_order[x];
        slice_order[x] = held;
        visit(SCRAMBLE_SLICE * static_cast<uint32_t>(slice_order[i]));
    }
}

// Splits an image of `length` bytes the way the file is cut: as many 2 MiB chunks as fit, then
// at most one chunk of each smaller power of two down to 32 bytes, in file order, then a plain
// tail of 1 to 31 bytes. chunk(base, size) and tail(base, count) get offsets into the image.
template <typename Chunk, typename Tail>
void split_scrambled_image(uint32_t length, Chunk&& chunk, Tail&& tail)
{
    uint32_t base = 0;
    uint32_t remaining = length;
    for (uint32_t size = SCRAMBLE_MAX_CHUNK; size >= SCRAMBLE_SLICE; size /= 2) {
        while (remaining >= size) {
            chunk(base, size);
            base += size;
            remaining -= size;
        }
    }
    if (remaining > 0) {
        tail(base, remaining);
    }
}

// Walks a whole image of `length` bytes in file order: seeds the generator once, then calls
// visit(image_offset, count) for every piece the file holds, in the order the file holds them:
// 32-byte slices, and at the end the plain tail. The generator runs on across the chunks.
template <typename Visit>
void walk_scrambled_image(uint32_t length, Visit&& visit)
{
    scramble_seed_from_length(length);
    split_scrambled_image(
        length,
        [&](uint32_t base, uint32_t size) {
            walk_scrambled_chunk(size, [&](uint32_t offset) { visit(base + offset, SCRAMBLE_SLICE); });
        },
        [&](uint32_t base, uint32_t count) { visit(base, count); });
}

// Reads count bytes into destination in one request. A short read writes "Read error!\n" to
// standard error and ends the process with exit code 1.
void read_exact(std::FILE* file, uint8_t* destination, uint32_t count);

// Reads size bytes (a multiple of 32) of the file and places its slices in destination.
void unscramble_chunk(std::FILE* file, uint8_t* destination, uint32_t size);

// Unscrambles the first `length` bytes of the file, read from its start, into destination,
// which must have room for `length` bytes. The caller measures the length once (file_length)
// and checks the room, so a file that grows meanwhile cannot make this write further.
void load_scrambled(std::FILE* file, uint8_t* destination, uint32_t length);

// The file's length in bytes (seek to the end, read the position, seek back to the start);
// -1 when the stream cannot be measured.
int64_t file_length(std::FILE* file);
