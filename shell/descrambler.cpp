/*
 * Reads a scrambled program file front to back and puts each 32-byte slice straight into its final
 * place, so no second buffer is needed. The seed and the slice table are globals shared by every
 * walk, so two loads must not overlap.
 */
#include "shell/descrambler.h"

#include "shell/run_flags.h"

uint32_t scramble_seed = 0;
int32_t slice_order[SCRAMBLE_MAX_CHUNK / SCRAMBLE_SLICE];

uint16_t scramble_next()
{
    // Seed 32 gives 76761, masked to 11225, and returns 60377. Seeds from 0x4000 up wrap, so
    // results lie in 0xC000-0xFFFF or 0-0x3FFF.
    scramble_seed = (scramble_seed * 2109 + 9273) & 0x7FFF;
    return static_cast<uint16_t>((scramble_seed + 0xC000) & 0xFFFF);
}

void read_exact(std::FILE* file, uint8_t* destination, uint32_t count)
{
    if (std::fread(destination, 1, count, file) != count) {
        std::fputs("Read error!\n", stderr);
        end_process(1);
    }
}

void unscramble_chunk(std::FILE* file, uint8_t* destination, uint32_t size)
{
    walk_scrambled_chunk(size, [&](uint32_t offset) { read_exact(file, destination + offset, SCRAMBLE_SLICE); });
}

void load_scrambled(std::FILE* file, uint8_t* destination, uint32_t length)
{
    std::rewind(file);
    scramble_seed_from_length(length);
    split_scrambled_image(
        length, [&](uint32_t base, uint32_t size) { unscramble_chunk(file, destination + base, size); },
        [&](uint32_t base, uint32_t count) { read_exact(file, destination + base, count); });
}

int64_t file_length(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return -1;
    }
    return length;
}
