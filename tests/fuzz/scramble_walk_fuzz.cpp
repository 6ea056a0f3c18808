// The scramble walk on images of any length: the walk places every byte of the image exactly
// once, in 32-byte slices and one plain tail; scrambling and unscrambling give back the image;
// the loader's descrambler reads the scrambled file into exactly the image, and on a file cut
// short stops with its read error, writing nowhere outside the room it was given.
//
// An input whose first byte has its top bit clear is the image itself (after that byte); one with
// it set names a length of up to 4.5 MiB in its next three bytes (and its low bits how many of them count), and the rest fills the image,
// so that the large chunks are walked too. The last byte says how much to cut off the file.
#include <stdio.h>  // fmemopen

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bootfile/descrambler.h"
#include "bootfile/scramble_walk.h"
#include "fuzz/fuzz_check.h"
#include "tools/boot_image.h"

using namespace talvo;

namespace {

constexpr uint32_t LONGEST_MADE_IMAGE = 2 * SCRAMBLE_MAX_CHUNK + SCRAMBLE_MAX_CHUNK / 4 + 0x1FF;

std::vector<uint8_t> image_from(const uint8_t* data, size_t size)
{
    if (size == 0 || (data[0] & 0x80) == 0 || size < 5) {
        return std::vector<uint8_t>(data + (size > 0 ? 1 : 0), data + size);
    }
    // The first byte's low bits pick the size (256 bytes up to the longest), so most made images stay small.
    const uint32_t mask = (1u << (8 + (data[0] & 15))) - 1;
    const uint32_t length = ((data[1] | data[2] << 8 | data[3] << 16) & mask) % (LONGEST_MADE_IMAGE + 1);
    // The rest of the input over and over, each copy with its bytes raised by one more.
    std::vector<uint8_t> image(length);
    const size_t fill = size - 4;
    for (uint32_t at = 0, copy = 0; at < length; at += static_cast<uint32_t>(fill), copy++) {
        const size_t count = std::min<size_t>(fill, length - at);
        std::memcpy(image.data() + at, data + 4, count);
        if (copy != 0) {
            std::transform(image.begin() + at, image.begin() + at + count, image.begin() + at,
                           [copy](uint8_t b) { return static_cast<uint8_t>(b + copy); });
        }
    }
    return image;
}

// Reads the whole of `file` (a scrambled file of `file_size` bytes) as the loader does, for an
// image of `length` bytes; the destination has exactly that room.
Outcome load_from_memory(const std::vector<uint8_t>& file, size_t file_size, std::vector<uint8_t>* destination)
{
    std::vector<uint8_t> bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file_size));
    // fmemopen may refuse an empty buffer; an empty file is /dev/null.
    FILE* stream = file_size == 0 ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), file_size, "rb");
    FUZZ_CHECK(stream != nullptr);
    const Outcome outcome = load_scrambled(stream, destination->data(), static_cast<uint32_t>(destination->size()));
    std::fclose(stream);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> image = image_from(data, size);
    const uint32_t length = static_cast<uint32_t>(image.size());

    // Every byte exactly once: slices at multiples of 32, then a tail of 1 to 31 bytes at the end.
    std::vector<uint8_t> placed(length, 0);
    uint32_t pieces_seen = 0;
    bool tail_seen = false;
    const bool walked = walk_scrambled_image(length, [&](uint32_t offset, uint32_t count) {
        FUZZ_CHECK(!tail_seen);
        FUZZ_CHECK(uint64_t{offset} + count <= length);
        if (count == SCRAMBLE_SLICE) {
            FUZZ_CHECK(offset % SCRAMBLE_SLICE == 0);
        } else {
            FUZZ_CHECK(count > 0 && count < SCRAMBLE_SLICE && offset + count == length);
            tail_seen = true;
        }
        FUZZ_CHECK(std::memchr(placed.data() + offset, 1, count) == nullptr);
        std::memset(placed.data() + offset, 1, count);
        pieces_seen++;
        return true;
    });
    FUZZ_CHECK(walked);
    FUZZ_CHECK(std::find(placed.begin(), placed.end(), 0) == placed.end());
    FUZZ_CHECK(tail_seen == (length % SCRAMBLE_SLICE != 0));

    const std::vector<uint8_t> scrambled = scramble_image(image);
    FUZZ_CHECK(scrambled.size() == image.size());
    FUZZ_CHECK(unscramble_image(scrambled) == image);

    // The loader's way: from a file, read strictly in sequence.
    std::vector<uint8_t> loaded(length, 0xA5);
    FUZZ_CHECK(load_from_memory(scrambled, scrambled.size(), &loaded).ok);
    FUZZ_CHECK(loaded == image);

    // The file cut short: a read error, and the room never overrun.
    const uint32_t cut = size > 0 ? 1 + data[size - 1] % 64 : 1;
    if (length > 0) {
        const size_t kept = cut < length ? length - cut : 0;
        std::vector<uint8_t> partial(length, 0xA5);
        const Outcome outcome = load_from_memory(scrambled, kept, &partial);
        FUZZ_CHECK(!outcome.ok);
        FUZZ_CHECK(outcome.exit_code == READ_ERROR_EXIT_CODE);
    }
    return 0;
}
