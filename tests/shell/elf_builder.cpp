/*
 * Builds an ELF image in memory: space for all headers is reserved first, then each piece fills in
 * its program header and appends its bytes. The fields are written byte by byte, so the result is
 * little-endian on any host.
 */
#include "elf_builder.h"

#include <algorithm>

namespace talvo {

namespace {

void put16(std::vector<uint8_t>& file, size_t at, uint16_t value)
{
    file[at] = static_cast<uint8_t>(value);
    file[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The low half goes first, so 0x8C010000 is stored as 00 00 01 8C.
void put32(std::vector<uint8_t>& file, size_t at, uint32_t value)
{
    put16(file, at, static_cast<uint16_t>(value));
    put16(file, at + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace

std::vector<uint8_t> make_elf(const std::vector<ElfPiece>& pieces, uint32_t entry)
{
    constexpr size_t HEADER = 52, PROGRAM_HEADER = 32;
    // Fields not set below stay zero, among them those for section headers, which this file does
    // not have.
    std::vector<uint8_t> file(HEADER + PROGRAM_HEADER * pieces.size(), 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1 /* 32-bit */, 1 /* little-endian */, 1 /* version */};
    std::copy(std::begin(ident), std::end(ident), file.begin());
    put16(file, 16, 2);   // ET_EXEC
    put16(file, 18, 42);  // EM_SH
    put32(file, 20, 1);
    put32(file, 24, entry);
    put32(file, 28, HEADER);
    put16(file, 40, HEADER);
    put16(file, 42, PROGRAM_HEADER);
    put16(file, 44, static_cast<uint16_t>(pieces.size()));
    for (size_t i = 0; i < pieces.size(); i++) {
        const ElfPiece& piece = pieces[i];
        const size_t header = HEADER + PROGRAM_HEADER * i;
        put32(file, header + 0, 1);  // PT_LOAD
        // The current end of the file is where this piece's bytes go, so this must precede the
        // insert. With two pieces the first starts at 52 + 64 = 116.
        put32(file, header + 4, static_cast<uint32_t>(file.size()));
        put32(file, header + 8, piece.address);
        put32(file, header + 12, piece.address);
        put32(file, header + 16, static_cast<uint32_t>(piece.bytes.size()));
        put32(file, header + 20, piece.memory_size != 0 ? piece.memory_size : static_cast<uint32_t>(piece.bytes.size()));
        put32(file, header + 24, 7);  // read, write, execute
        file.insert(file.end(), piece.bytes.begin(), piece.bytes.end());
    }
    return file;
}

}  // namespace talvo
