/*
 * Builds and checks the two files a guest program boots from, and moves whole files between disk
 * and memory. The header builder lays out a zeroed image, a padded name and a small jump stub,
 * while the scrambler and its inverse drive the same block walk in opposite directions. The checks
 * return an empty string for acceptable input and a message otherwise. The builders do not call
 * them, so a caller runs the matching check first.
 */
#include "tools/boot_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bootfile/elf_executable.h"
#include "bootfile/scramble_walk.h"

namespace talvo {

namespace {

// Stores the low byte first, so 0xD001 becomes the bytes 01 D0. There is no bounds check: offset +
// 1 must lie inside the image.
void put16(std::vector<uint8_t>& image, uint32_t offset, uint16_t value)
{
    image[offset] = static_cast<uint8_t>(value);
    image[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> make_ip_bin(const std::string& name)
{
    std::vector<uint8_t> image(HEADER_SIZE, 0);
    for (uint32_t i = 0; i < BOOT_NAME_SIZE; i++) {
        // A name longer than BOOT_NAME_SIZE is silently cut here, which is why the length is
        // checked separately beforehand.
        image[BOOT_NAME_OFFSET + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
    }
    // At 0x300 (guest 0x8C008300):
    //   MOV.L @(1,PC),R0   ; the literal at 0x308: (0x300 & ~3) + 4 + 1 * 4
    //   JMP @R0
    //   NOP                ; delay slot
    //   NOP                ; keeps the literal 4-byte aligned
    //   .long 0x8C010000
    put16(image, BOOT_CODE_OFFSET + 0, 0xD001);
    put16(image, BOOT_CODE_OFFSET + 2, 0x402B);
    put16(image, BOOT_CODE_OFFSET + 4, 0x0009);
    put16(image, BOOT_CODE_OFFSET + 6, 0x0009);
    // The literal goes in as two halves, low half first: 0x0000 at 0x308 and 0x8C01 at 0x30A,
    // which reads back as 0x8C010000.
    put16(image, BOOT_CODE_OFFSET + 8, static_cast<uint16_t>(PROGRAM_LOAD_ADDRESS));
    put16(image, BOOT_CODE_OFFSET + 10, static_cast<uint16_t>(PROGRAM_LOAD_ADDRESS >> 16));
    return image;
}

std::string ip_bin_name_problem(const std::string& name)
{
    // Must come before the trailing-space test, because back() on an empty string is undefined.
    if (name.empty()) {
        return "the program file name is empty";
    }
    if (name.size() > BOOT_NAME_SIZE) {
        return "the program file name \"" + name + "\" is longer than 16 characters";
    }
    if (name == "." || name == "..") {
        return "\"" + name + "\" is not a file name";
    }
    for (char c : name) {
        if (c == '/' || c == '\\' || c == ':') {
            return "the program file name \"" + name + "\" must not hold a path: the loader looks for it beside IP.BIN";
        }
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            return "the program file name \"" + name + "\" holds a character that is not printable ASCII";
        }
    }
    if (name.back() == ' ') {
        return "the program file name \"" + name + "\" ends with a space, which the loader removes";
    }
    return "";
}

std::vector<uint8_t> scramble_image(const std::vector<uint8_t>& plain)
{
    std::vector<uint8_t> scrambled;
    scrambled.reserve(plain.size());
    // Each step names a block's place in the plain image; appending the blocks in visiting order
    // produces the file order.
    walk_scrambled_image(static_cast<uint32_t>(plain.size()), [&](uint32_t offset, uint32_t count) {
        scrambled.insert(scrambled.end(), plain.begin() + offset, plain.begin() + offset + count);
        return true;
    });
    return scrambled;
}

std::vector<uint8_t> unscramble_image(const std::vector<uint8_t>& scrambled)
{
    std::vector<uint8_t> plain(scrambled.size());
    size_t read = 0;
    // Offsets now select the destination, while `read` advances through the file sequentially.
    // Both directions pass the same length, so the blocks pair up.
    walk_scrambled_image(static_cast<uint32_t>(scrambled.size()), [&](uint32_t offset, uint32_t count) {
        std::memcpy(plain.data() + offset, scrambled.data() + read, count);
        read += count;
        return true;
    });
    return plain;
}

std::string plain_image_problem(const std::vector<uint8_t>& plain)
{
    if (plain.empty()) {
        return "is empty: there is no program to scramble";
    }
    // Tested before the size, so an oversized ELF file gets the advice about objcopy rather than a
    // size complaint.
    if (starts_like_elf(plain)) {
        return "is an ELF executable, not a plain program image: boot it as it is, or make the image with "
               "sh4-linux-gnu-objcopy -O binary first";
    }
    if (plain.size() > PROGRAM_ROOM) {
        return "has " + std::to_string(plain.size()) + " bytes; at most " + std::to_string(PROGRAM_ROOM) +
               " fit in guest memory from 0x8C010000";
    }
    return "";
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason)
{
    std::string ignored;
    std::string& why = reason != nullptr ? *reason : ignored;
    const FileCloser file{open_regular_file(path, &why)};
    if (file.file == nullptr) {
        return false;
    }
    const int64_t length = file_length(file.file);
    // A negative length has to be caught before the cast to size_t, which would turn it into a
    // huge allocation.
    if (length < 0) {
        why = "its length cannot be measured";
        return false;
    }
    bytes->assign(static_cast<size_t>(length), 0);
    // A short read reveals a file that shrank, and a byte after the measured length one that grew.
    // An empty file passes and yields an empty vector.
    if (std::fread(bytes->data(), 1, bytes->size(), file.file) != bytes->size() || std::fgetc(file.file) != EOF) {
        why = std::ferror(file.file) ? std::strerror(errno) : "it changed while it was read";
        return false;
    }
    return true;
}

bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason)
{
    std::string ignored;
    std::string& why = reason != nullptr ? *reason : ignored;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved at once, since fclose may overwrite errno.
    const int write_error = errno;
    // fclose comes first in the condition so that the file is closed even after a failed write. It
    // also flushes buffered data, so a full disk may only show up here. If both fail, the write's
    // error is reported.
    if (std::fclose(file) != 0 || !written) {
        why = std::strerror(written ? errno : write_error);
        return false;
    }
    return true;
}

}  // namespace talvo
