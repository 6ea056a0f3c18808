/*
 * Makes machine states filled from a seeded generator, and takes apart or alters encoded state
 * files held as plain bytes. A file is a header followed by sections, each a 20-byte header and
 * its stored bytes. The walk over the stored lengths finds each section's place, and reading,
 * replacing and check repair all rely on it. A replacement therefore corrects the length first and
 * the CRCs last.
 */
#include "state_bytes.h"

#include <zstd.h>

#include <random>
#include <stdexcept>

#include "memory/memory_map.h"
#include "snapshot/crc32.h"
#include "snapshot/state_format.h"

namespace talvo {

namespace {

// The generator comes by reference, so each area continues the sequence and gets different bytes.
// For an area of 16 pages the offsets are pages 0, 3, 8 and 15; they rise without repeating as
// long as the area has more than six pages.
StoragePages pages_from(uint32_t size, std::mt19937& random)
{
    std::vector<uint8_t> page(StoragePages::PAGE_SIZE);
    StoragePages area(size);
    const uint32_t last = size - StoragePages::PAGE_SIZE;
    for (uint32_t offset : {0u, StoragePages::PAGE_SIZE * 3, size / 2, last}) {
        for (uint8_t& byte : page) {
            byte = static_cast<uint8_t>(random());
        }
        area.append(offset, page.data());
    }
    return area;
}

}  // namespace

Snapshot varied_state(uint32_t seed)
{
    std::mt19937 random(seed);
    Snapshot state;
    for (uint32_t& r : state.cpu.r) r = random();
    for (uint32_t& f : state.cpu.fp) f = random();
    for (uint32_t* field : {&state.cpu.sr, &state.cpu.gbr, &state.cpu.vbr, &state.cpu.mach, &state.cpu.macl,
                            &state.cpu.pr, &state.cpu.ssr, &state.cpu.spc, &state.cpu.dbr, &state.cpu.sgr,
                            &state.cpu.pc, &state.cpu.fpscr, &state.cpu.fpul}) {
        *field = random();
    }
    state.instructions_retired = (static_cast<uint64_t>(random()) << 32) | random();
    for (uint8_t& byte : state.video.block) byte = static_cast<uint8_t>(random());
    // These three are fixed, so states from different seeds do not differ here.
    state.video.bytes_per_pixel = 2;
    state.video.poll_counter = 99;
    state.video.dest_rect = HostRect{0, 0, 1280, 960};
    state.program_ram = pages_from(RAM_SIZE, random);
    state.video_ram = pages_from(VRAM_SIZE, random);
    state.flash = pages_from(FLASH_SIZE, random);
    state.stack = pages_from(STACK_SIZE, random);
    return state;
}

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at)
{
    // Each byte is widened before its shift, since a plain uint8_t would become a signed int and a
    // high top byte would reach the sign bit. Bytes 78 56 34 12 give 0x12345678; at() throws past
    // the end.
    return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<uint32_t>(bytes.at(at + 2)) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

void set_le32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++) {
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::vector<SectionPlace> section_places(const std::vector<uint8_t>& file)
{
    std::vector<SectionPlace> places;
    size_t at = STATE_HEADER_SIZE;
    while (at + SECTION_HEADER_SIZE <= file.size()) {
        const uint32_t stored = le32(file, at + 8);
        // The loop condition guarantees room for the section header, so this subtraction cannot
        // wrap below zero.
        if (stored > file.size() - at - SECTION_HEADER_SIZE) {
            break;
        }
        places.push_back(SectionPlace{at, at + SECTION_HEADER_SIZE, stored});
        at += SECTION_HEADER_SIZE + stored;
    }
    return places;
}

void fix_checks(std::vector<uint8_t>& file)
{
    if (file.size() >= STATE_HEADER_SIZE) {
        set_le32(file, 20, crc32(file.data(), 20));
    }
    for (const SectionPlace& place : section_places(file)) {
        // The CRC runs over the first 16 header bytes and continues over the stored bytes, leaving
        // out its own field at offset 16.
        const uint32_t crc = crc32(file.data() + place.stored, place.stored_size, crc32(file.data() + place.header, 16));
        set_le32(file, place.header + 16, crc);
    }
}

void replace_section(std::vector<uint8_t>& file, size_t index, const std::vector<uint8_t>& content, bool with_size)
{
    const SectionPlace place = section_places(file).at(index);
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // Without this flag the frame does not state its decompressed size, so a decoder cannot learn
    // it from the frame header.
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, with_size ? 1 : 0);
    std::vector<uint8_t> frame(ZSTD_compressBound(content.size()));
    const size_t size = ZSTD_compress2(context, frame.data(), frame.size(), content.data(), content.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size)) {
        throw std::runtime_error("zstd cannot compress the test's content");
    }
    frame.resize(size);
    std::vector<uint8_t> rebuilt(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(place.stored));
    rebuilt.insert(rebuilt.end(), frame.begin(), frame.end());
    rebuilt.insert(rebuilt.end(), file.begin() + static_cast<std::ptrdiff_t>(place.stored + place.stored_size),
                   file.end());
    // The new length must be in place before the checks are fixed, because that walk uses it to
    // find the following sections. A frame of 60 bytes replacing 100 moves them 40 bytes forward
    // in the file.
    set_le32(rebuilt, place.header + 8, static_cast<uint32_t>(frame.size()));
    file = std::move(rebuilt);
    fix_checks(file);
}

std::vector<uint8_t> section_content(const std::vector<uint8_t>& file, size_t index)
{
    const SectionPlace place = section_places(file).at(index);
    // The buffer takes its size from the section header, so content of any other length throws,
    // including content swapped in with a different length.
    std::vector<uint8_t> content(le32(file, place.header + 12));
    const size_t size = ZSTD_decompress(content.data(), content.size(), file.data() + place.stored, place.stored_size);
    if (ZSTD_isError(size) || size != content.size()) {
        throw std::runtime_error("the test's section does not decompress");
    }
    return content;
}

}  // namespace talvo
