#pragma once
// Scrambled program files: the file is cut into chunks of 2 MiB and every smaller power of two
// down to 32 bytes, and within each chunk its 32-byte slices are stored in a pseudo-random order
// that the console's own boot process uses. The constants are format constants.
//
// The walk below is shared by the descrambler (file order -> memory positions) and by the
// `scramble` tool (memory positions -> file order), so the two cannot drift apart. Each walk
// keeps its generator and slice table to itself.
#include <cstdint>
#include <vector>

namespace talvo {

constexpr uint32_t SCRAMBLE_MAX_CHUNK = 0x200000;
constexpr uint32_t SCRAMBLE_SLICE = 32;

class ScrambleWalk {
public:
    // Seeding is a plain assignment of the low 16 bits of the file's length.
    explicit ScrambleWalk(uint64_t length) : seed_(static_cast<uint32_t>(length & 0xFFFF)) {}

    uint16_t next()
    {
        seed_ = (seed_ * 2109 + 9273) & 0x7FFF;
        return static_cast<uint16_t>((seed_ + 0xC000) & 0xFFFF);
    }
    uint32_t seed() const { return seed_; }

    // Walks one chunk of `size` bytes (a multiple of 32, at most 2 MiB) in file order: for each
    // 32-byte slice of the file, visit(offset) gets the slice's offset within the chunk. A false
    // answer from visit ends the walk early (and this returns false).
    template <typename Visit>
    bool walk_chunk(uint32_t size, Visit&& visit)
    {
        const int32_t n = static_cast<int32_t>(size / SCRAMBLE_SLICE);
        slice_order_.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; i++) {
            slice_order_[i] = i;
        }
        for (int32_t i = n - 1; i >= 0; i--) {
            const uint32_t r = next();
            const int32_t x = static_cast<int32_t>((r * static_cast<uint32_t>(i)) >> 16);
            const int32_t held = slice_order_[i];
            slice_order_[i] = slice_order_[x];
            slice_order_[x] = held;
            if (!visit(SCRAMBLE_SLICE * static_cast<uint32_t>(slice_order_[i]))) {
                return false;
            }
        }
        return true;
    }

private:
    uint32_t seed_;
    std::vector<int32_t> slice_order_;  // one entry per slice of the chunk being walked
};

// Splits an image of `length` bytes the way the file is cut: as many 2 MiB chunks as fit, then
// at most one chunk of each smaller power of two down to 32 bytes, in file order, then a plain
// tail of 1 to 31 bytes. chunk(base, size) and tail(base, count) get offsets into the image and
// answer false to end the split early.
template <typename Chunk, typename Tail>
bool split_scrambled_image(uint32_t length, Chunk&& chunk, Tail&& tail)
{
    uint32_t base = 0;
    uint32_t remaining = length;
    for (uint32_t size = SCRAMBLE_MAX_CHUNK; size >= SCRAMBLE_SLICE; size /= 2) {
        while (remaining >= size) {
            if (!chunk(base, size)) {
                return false;
            }
            base += size;
            remaining -= size;
        }
    }
    return remaining == 0 || tail(base, remaining);
}

// Walks a whole image of `length` bytes in file order: seeds one generator, then calls
// visit(image_offset, count) for every piece the file holds, in the order the file holds them:
// 32-byte slices, and at the end the plain tail. The generator runs on across the chunks.
// visit answers false to end the walk early.
template <typename Visit>
bool walk_scrambled_image(uint32_t length, Visit&& visit)
{
    ScrambleWalk walk(length);
    return split_scrambled_image(
        length,
        [&](uint32_t base, uint32_t size) {
            return walk.walk_chunk(size, [&](uint32_t offset) { return visit(base + offset, SCRAMBLE_SLICE); });
        },
        [&](uint32_t base, uint32_t count) { return visit(base, count); });
}

}  // namespace talvo
