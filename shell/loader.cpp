/*
 * Puts a boot file into guest main memory and turns the result into an Outcome. The path comes
 * from the loader dialog or straight from the caller, and the file's first bytes decide the route:
 * an ELF executable is placed segment by segment, while anything else is read as a boot header
 * that names a second file, the program. Both routes write directly into ram_buffer, so guest
 * memory must be set up before a load, and a failed load can leave part of it overwritten. The
 * path, the scrambled flag and the ELF entry stay in globals after the call.
 */
#include "shell/loader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/run_flags.h"
#include "bootfile/descrambler.h"
#include "bootfile/elf_executable.h"
#include "memory/memory_map.h"
#include "platform/platform.h"

namespace talvo {

// Ties the size limit to the real memory: a program of exactly PROGRAM_ROOM bytes, written from
// PROGRAM_LOAD_OFFSET, ends at the last byte of RAM.
static_assert(PROGRAM_ROOM == RAM_SIZE - PROGRAM_LOAD_OFFSET, "the boot-file layout must fit guest main memory");

std::string ip_bin_path;
uint8_t program_scrambled = 0;
// Holds a value only after an ELF load that succeeded; each new load clears it first.
std::optional<uint32_t> elf_entry;

namespace {

// Lets an error path record its details and return in one statement; a caller that wants only the
// result passes null for `failure`.
LoadResult failed(LoadResult result, LoadFailure* failure, const std::string& path, std::string reason)
{
    if (failure != nullptr) {
        *failure = LoadFailure{path, std::move(reason)};
    }
    return result;
}

// A program file that is missing under its name but there in other letter case: the name in a
// boot header made for a file system that ignores case. Names that file, or says nothing.
std::string case_hint(const std::string& path)
{
    const std::filesystem::path wanted(path);
    const std::filesystem::path directory = wanted.has_parent_path() ? wanted.parent_path() : ".";
    auto folded = [](std::string text) {
        // The parameter is unsigned char because tolower is undefined for negative values, which
        // bytes from 0x80 up become where char is signed.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    const std::string name = folded(wanted.filename().string());
    std::error_code error;
    // The error_code overloads keep a missing or unreadable directory from throwing: the loop just
    // ends and no hint is given. The first match wins, so "GAME.BIN" finds "game.bin" because both
    // fold to the same text.
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
        if (folded(entry->path().filename().string()) == name) {
            return " (file names are case-sensitive here, and the directory holds " +
                   entry->path().filename().string() + ")";
        }
    }
    return "";
}

// A name that is not printable text was most likely read from a file that is no boot header.
std::string garbage_hint(const std::string& name, const std::string& ip_bin)
{
    // Printable here means ASCII 0x20 to 0x7E, so an accented letter also triggers the hint. An
    // empty name passes all_of and gets none.
    const bool text = std::all_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F;
    });
    return text ? "" : " (the name was read from bytes of " + ip_bin + " that are no text: is it a boot header?)";
}

}  // namespace

LoadResult load_program_files(const std::string& ip_bin, bool scrambled, LoadFailure* failure)
{
    uint8_t* header = ram_buffer + HEADER_LOAD_OFFSET;
    size_t header_length = 0;
    {
        std::string reason;
        FileCloser ip_bin_file{open_regular_file(ip_bin, &reason)};
        if (ip_bin_file.file == nullptr) {
            return failed(LoadResult::ip_bin_unopened, failure, ip_bin, reason);
        }
        // A short header is not an error yet; the count read tells the name lookup how many bytes
        // are real.
        header_length = std::fread(header, 1, HEADER_SIZE, ip_bin_file.file);
    }

    const std::string name = boot_file_name(header, header_length);
    if (!boot_file_name_acceptable(name)) {
        // A header of exactly 0x60 bytes ends at offset 0x5F and so holds no byte of the name,
        // hence <= and not <.
        if (header_length <= BOOT_NAME_OFFSET) {
            return failed(LoadResult::program_unopened, failure, ip_bin,
                          "the boot header holds " + std::to_string(header_length) +
                              " bytes, too few for the program file name at offset 0x60");
        }
        return failed(LoadResult::program_unopened, failure, ip_bin, boot_file_name_refusal(name) + garbage_hint(name, ip_bin));
    }
    const std::string path = program_path(ip_bin, name);
    // The name as the user can read it: from a file that is no boot header it may be any bytes.
    const std::string shown = program_path(ip_bin, printable(name));
    std::string reason;
    FileCloser program{open_regular_file(path, &reason)};
    if (program.file == nullptr) {
        // The opener reports its failure as text only, so a missing file is recognised by
        // comparing with the system's own message. Other failures, such as denied permission, get
        // no hint.
        if (reason == std::strerror(ENOENT)) {
            reason += case_hint(path) + garbage_hint(name, ip_bin);
        }
        return failed(LoadResult::program_unopened, failure, shown, reason);
    }
    const int64_t length = file_length(program.file);
    if (length < 0) {
        return failed(LoadResult::program_unopened, failure, shown, "its length cannot be measured");
    }
    // Must come before any byte is stored, since the length is the only bound on the reads below.
    // A file that fits exactly is accepted.
    if (length > static_cast<int64_t>(PROGRAM_ROOM)) {
        return failed(LoadResult::program_too_large, failure, shown,
                      std::to_string(length) + " bytes, more than the " + std::to_string(PROGRAM_ROOM) +
                          " that fit in guest main memory from 0x8C010000");
    }

    uint8_t* destination = ram_buffer + PROGRAM_LOAD_OFFSET;
    if (scrambled) {
        if (!load_scrambled(program.file, destination, static_cast<uint32_t>(length)).ok) {
            return LoadResult::read_error;
        }
    } else {
        // A file that shrank since it was measured just loads less; one that grew loads no more.
        (void)std::fread(destination, 1, static_cast<size_t>(length), program.file);
    }
    return LoadResult::loaded;
}

// A file that cannot be opened or is shorter than the magic counts as not ELF. The load then takes
// the boot header route, whose own open reports the reason.
bool is_elf_file(const std::string& path)
{
    const FileCloser file{open_regular_file(path)};
    uint8_t magic[sizeof ELF_MAGIC] = {};
    return file.file != nullptr && std::fread(magic, 1, sizeof magic, file.file) == sizeof magic &&
           starts_like_elf(magic);
}

// Returns an empty string on success and otherwise a reason without the path, which the caller
// puts in front. `entry` is written only on success.
std::string load_elf_executable(const std::string& path, uint32_t* entry)
{
    const FileCloser file{open_regular_file(path)};
    const int64_t length = file.file == nullptr ? -1 : file_length(file.file);
    if (length < 0) {
        return "cannot be read";
    }
    std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(length, ELF_HEAD_LIMIT)));
    // Shrinks the buffer to the bytes really read, so the parser never takes unread filler for
    // file content.
    head.resize(std::fread(head.data(), 1, head.size(), file.file));

    ElfLayout layout;
    std::string error;
    if (!parse_elf_executable(head, static_cast<uint64_t>(length), &layout, &error)) {
        return error;
    }
    // The loop checks no ranges itself and relies on the accepted layout: each segment must lie
    // inside RAM, and memory_size must not be below file_size, or the memset count would wrap.
    for (const ElfSegment& segment : layout.segments) {
        uint8_t* destination = ram_buffer + segment.ram_offset;
        size_t loaded = 0;
        // After a failed seek `loaded` stays 0 and the whole segment is zeroed. With file_size
        // 0x100, memory_size 0x180 and 0xC0 bytes read, the last 0xC0 bytes are cleared.
        if (std::fseek(file.file, static_cast<long>(segment.file_offset), SEEK_SET) == 0) {
            loaded = std::fread(destination, 1, segment.file_size, file.file);
        }
        // What the file does not hold (or no longer holds, if it shrank since it was measured)
        // is zero, as is everything between the file's bytes and the segment's memory size.
        std::memset(destination + loaded, 0, segment.memory_size - loaded);
    }
    *entry = layout.entry;
    return "";
}

const char* load_error_text(LoadResult result)
{
    switch (result) {
    case LoadResult::ip_bin_unopened:
        return "Error opening IP.BIN";
    case LoadResult::program_unopened:
        return "Error opening program file";
    case LoadResult::program_too_large:
        return "Program file too large";
    case LoadResult::read_error:
        return READ_ERROR_TEXT;
    case LoadResult::loaded:
        break;
    }
    return "";
}

Outcome load_outcome(LoadResult result, const LoadFailure& failure)
{
    switch (result) {
    case LoadResult::loaded:
        return Outcome::success();
    case LoadResult::read_error:
        return Outcome::failure(READ_ERROR_EXIT_CODE, "", READ_ERROR_TEXT);
    default: {
        Outcome outcome = Outcome::failure(EXIT_LOAD_FAILURE, "Error", load_error_text(result));
        // Without a recorded reason the detail stays unset and only the general text is shown.
        if (!failure.reason.empty()) {
            outcome.detail = (failure.path.empty() ? "the boot file path is empty" : failure.path + ": " + failure.reason);
        }
        return outcome;
    }
    }
}

Outcome load_boot_files()
{
    const LoaderChoice choice = platform->dialogs.run_loader_dialog();
    // Leaving the dialog without running is a failure with exit code 0 and no texts, which keeps
    // it distinct from a successful load. The debugger flag is then left as it was.
    if (!choice.run) {
        return Outcome::failure(0, "", "");
    }
    debugger_enabled = choice.debugger ? 1 : 0;
    return load_boot_files_from(choice.ip_bin_path, choice.scrambled);
}

Outcome load_boot_files_from(const std::string& ip_bin, bool scrambled)
{
    ip_bin_path = ip_bin;
    program_scrambled = scrambled ? 1 : 0;
    // Without this, a boot header load after an ELF load would keep the old entry address.
    elf_entry.reset();
    if (is_elf_file(ip_bin)) {
        uint32_t entry = 0;
        const std::string refusal = load_elf_executable(ip_bin, &entry);
        if (!refusal.empty()) {
            return Outcome::failure(EXIT_LOAD_FAILURE, "Error", ip_bin + ": " + refusal);
        }
        elf_entry = entry;
        return Outcome::success();
    }
    LoadFailure failure;
    const LoadResult result = load_program_files(ip_bin, scrambled, &failure);
    return load_outcome(result, failure);
}

}  // namespace talvo
