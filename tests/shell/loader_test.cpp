// Loading IP.BIN and the program file it names into guest main memory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <sys/stat.h>

#include "base/run_flags.h"
#include "elf_builder.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"
#include "scratch_dir.h"
#include "shell/loader.h"
#include "support/guest_machine.h"
#include "tools/boot_image.h"

namespace talvo {

namespace {

// Writes boot files into a scratch directory, runs the loading functions on them and compares
// guest main memory, the result code and the failure texts with what went in. A header from
// ip_bin_naming and the program it names must lie in the same directory before the load.
// guest_bytes then reads back what arrived in ram_buffer. The ELF tests take the same path with an
// image from make_elf. Results also live in globals, elf_entry and debugger_enabled, and checks
// for untouched zeros depend on guest memory starting out zeroed.
class Loader : public GuestMachine {
protected:
    ScratchDir dir;

    // Fills the header with a pattern, so that a misplaced copy shows, then blanks the 16 name
    // bytes at 0x60 and lays `field` over them. A shorter field stays padded with spaces, an empty
    // one leaves sixteen spaces, and anything past 16 bytes is cut so that the bytes after the
    // field keep their pattern.
    std::vector<uint8_t> ip_bin_naming(const std::string& field)
    {
        std::vector<uint8_t> header = pattern_bytes(HEADER_SIZE, 11);
        std::memset(&header[0x60], ' ', 16);
        std::memcpy(&header[0x60], field.data(), std::min<size_t>(field.size(), 16));
        return header;
    }

    // `offset` counts from the start of main memory and is not a guest address: 0x8C010000 is
    // offset 0x10000. There is no range check, so offset + length must stay within RAM_SIZE.
    static std::vector<uint8_t> guest_bytes(uint32_t offset, size_t length)
    {
        return std::vector<uint8_t>(ram_buffer + offset, ram_buffer + offset + length);
    }
};

TEST_F(Loader, CopiesThe32KiBHeaderAndThePlainProgram)
{
    std::vector<uint8_t> header = ip_bin_naming("PROG.BIN");
    std::vector<uint8_t> longer = header;
    longer.resize(HEADER_SIZE + 5000, 0x77);  // only the first 32 KiB are the header
    const std::vector<uint8_t> program = pattern_bytes(12345, 2);
    dir.write("PROG.BIN", program);

    ASSERT_EQ(load_program_files(dir.write("IP.BIN", longer), false), LoadResult::loaded);
    EXPECT_EQ(guest_bytes(HEADER_LOAD_OFFSET, HEADER_SIZE), header);
    EXPECT_EQ(guest_bytes(PROGRAM_LOAD_OFFSET, program.size()), program);
    // The byte just past the program is still zero, so the load wrote no more than the 12345 bytes
    // of the file.
    EXPECT_EQ(ram_buffer[PROGRAM_LOAD_OFFSET + program.size()], 0);
    // 0x8C008300 and 0xAC008300 are the cached and the uncached view of one physical address, so
    // both reads must give the same loaded word.
    EXPECT_EQ(read32(0x8C008300), read32(0xAC008300)) << "loaded bytes are guest memory";
}

TEST_F(Loader, UnscramblesAScrambledProgram)
{
    // 0x10000 + 77 is 65613, an odd length, so no even block size divides it and the tail of the
    // image is checked too. The file on disk holds the scrambled form; comparing memory with the
    // plain bytes fails if the flag is ignored.
    const std::vector<uint8_t> program = pattern_bytes(0x10000 + 77, 5);
    dir.write("GAME", scramble_image(program));
    ASSERT_EQ(load_program_files(dir.write("IP.BIN", ip_bin_naming("GAME")), true), LoadResult::loaded);
    EXPECT_EQ(guest_bytes(PROGRAM_LOAD_OFFSET, program.size()), program);
}

TEST_F(Loader, NameFieldRules)
{
    const struct {
        std::string field;  // the 16 bytes at 0x60 (space padded when shorter)
        std::string file;   // the file that must be found, or "" for none
    } cases[] = {
        {"PROG", "PROG"},                           // trailing spaces removed before the open
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},   // all 16 bytes, no terminator in the field
        {std::string("AB\0CD", 5), "AB"},           // a NUL ends the name early
        {"A B", "A B"},                             // inner spaces are part of the name
        {"../escape", ""},                          // never outside the header's directory
        {"sub/PROG", ""},
        {"..", ""},
        {"", ""},                                   // sixteen spaces: no name at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("field \"" + c.field + "\"");
        // A fresh directory for each case, so that a program written for an earlier name cannot be
        // found by a later one.
        ScratchDir here;
        std::filesystem::create_directories(here.path("sub"));
        // The file really exists, so the case "sub/PROG" can fail only because a name with a
        // directory in it is refused, not because nothing is there.
        here.write("sub/PROG", {1});
        const std::vector<uint8_t> program = pattern_bytes(40, 9);
        if (!c.file.empty()) {
            here.write(c.file, program);
        }
        const LoadResult result = load_program_files(here.write("IP.BIN", ip_bin_naming(c.field)), false);
        if (c.file.empty()) {
            EXPECT_EQ(result, LoadResult::program_unopened);
        } else {
            ASSERT_EQ(result, LoadResult::loaded);
            EXPECT_EQ(guest_bytes(PROGRAM_LOAD_OFFSET, program.size()), program);
        }
    }
}

TEST_F(Loader, AShortIpBinUsesTheNameBytesPresentAndLeavesTheRestZero)
{
    std::vector<uint8_t> header = ip_bin_naming("PROGRAM");
    // The field starts at 0x60 and the file now ends at 0x64, which leaves four of its bytes: P,
    // R, O, G. The name is therefore PROG, the file written on the next line.
    header.resize(0x64);  // "PROG" of the field is there, "RAM" is not
    dir.write("PROG", {0xAB, 0xCD});
    ASSERT_EQ(load_program_files(dir.write("IP.BIN", header), false), LoadResult::loaded);
    EXPECT_EQ(guest_bytes(HEADER_LOAD_OFFSET, header.size()), header);
    EXPECT_EQ(guest_bytes(HEADER_LOAD_OFFSET + 0x64, 0x8000 - 0x64), std::vector<uint8_t>(0x8000 - 0x64, 0));
    // The guest reads little-endian: the bytes AB CD in the file become 0xCDAB.
    EXPECT_EQ(read16(0x8C010000), 0xCDABu);

    // 0x50 lies before the name field at 0x60. PROG is still in the directory, so the refusal
    // comes from the missing name.
    header.resize(0x50);  // no name at all
    EXPECT_EQ(load_program_files(dir.write("IP.BIN", header), false), LoadResult::program_unopened);
}

TEST_F(Loader, AnEmptyProgramLoadsNothing)
{
    dir.write("EMPTY", {});
    for (bool scrambled : {false, true}) {
        EXPECT_EQ(load_program_files(dir.write("IP.BIN", ip_bin_naming("EMPTY")), scrambled), LoadResult::loaded);
        EXPECT_EQ(guest_bytes(PROGRAM_LOAD_OFFSET, 64), std::vector<uint8_t>(64, 0));
    }
}

TEST_F(Loader, AProgramLargerThanTheRoomIsRefusedBeforeAnyWrite)
{
    const std::string ip_bin = dir.write("IP.BIN", ip_bin_naming("BIG"));
    // One byte more than fits between the program's load address and the end of main memory. The
    // filler is not zero, so a partial copy would show in the first or last byte checked below.
    std::vector<uint8_t> program(PROGRAM_ROOM + 1, 0x5A);
    dir.write("BIG", program);
    for (bool scrambled : {false, true}) {
        EXPECT_EQ(load_program_files(ip_bin, scrambled), LoadResult::program_too_large);
        EXPECT_EQ(ram_buffer[PROGRAM_LOAD_OFFSET], 0);
        EXPECT_EQ(ram_buffer[RAM_SIZE - 1], 0);
    }

    // Exactly the room fills main memory to its last byte.
    program.pop_back();
    // A last byte unlike the filler proves that the final byte of the file reached the final byte
    // of memory, 0x8CFFFFFF for the guest.
    program.back() = 0xA5;
    dir.write("BIG", program);
    ASSERT_EQ(load_program_files(ip_bin, false), LoadResult::loaded);
    EXPECT_EQ(ram_buffer[RAM_SIZE - 1], 0xA5);
    EXPECT_EQ(read8(0x8CFFFFFF), 0xA5u);
}

TEST_F(Loader, FilesThatCannotBeOpened)
{
    EXPECT_EQ(load_program_files(dir.path("missing/IP.BIN"), true), LoadResult::ip_bin_unopened);
    EXPECT_EQ(load_program_files("", true), LoadResult::ip_bin_unopened);
    EXPECT_EQ(load_program_files(dir.path(""), true), LoadResult::ip_bin_unopened) << "a directory is no IP.BIN";

    const std::string ip_bin = dir.write("IP.BIN", ip_bin_naming("NOWHERE"));
    EXPECT_EQ(load_program_files(ip_bin, true), LoadResult::program_unopened);
    std::filesystem::create_directories(dir.path("NOWHERE"));
    EXPECT_EQ(load_program_files(ip_bin, true), LoadResult::program_unopened) << "a directory is no program";

    // Named pipes are refused without waiting for a writer, as IP.BIN and as the program.
    const std::string pipe = dir.path("PIPE.BIN");
    // Opening a pipe for reading normally blocks until a writer appears. None ever does here, so a
    // loader that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(load_program_files(pipe, true), LoadResult::ip_bin_unopened);
    EXPECT_EQ(read_boot_name_field(pipe), std::nullopt);
    // A second header file, because IP.BIN must go on naming NOWHERE for the table of reasons
    // below.
    const std::string naming_pipe = dir.write("IP2.BIN", ip_bin_naming("PIPE.BIN"));
    EXPECT_EQ(load_program_files(naming_pipe, false), LoadResult::program_unopened);

    // Each refusal names the path tried and the host's reason for the line beside the box.
    const struct {
        std::string ip_bin;
        std::string path;
        const char* reason;
    } reasons[] = {
        {dir.path("missing/IP.BIN"), dir.path("missing/IP.BIN"), "No such file or directory"},
        {dir.path(""), dir.path(""), "Is a directory"},
        {pipe, pipe, "not a regular file but a named pipe"},
        {ip_bin, dir.path("NOWHERE"), "Is a directory"},
        {naming_pipe, pipe, "not a regular file but a named pipe"},
    };
    for (const auto& r : reasons) {
        SCOPED_TRACE(r.ip_bin);
        LoadFailure failure;
        EXPECT_NE(load_program_files(r.ip_bin, false, &failure), LoadResult::loaded);
        // The path is that of the file that failed: the header itself in the first three cases,
        // the program it names in the last two.
        EXPECT_EQ(failure.path, r.path);
        EXPECT_EQ(failure.reason, r.reason);
        const Outcome outcome = load_boot_files_from(r.ip_bin, false);
        EXPECT_EQ(outcome.detail, r.path + ": " + r.reason);
    }
    // With no path to put before a reason, the detail is a sentence of its own.
    EXPECT_EQ(load_boot_files_from("", true).detail, "the boot file path is empty");

    EXPECT_STREQ(load_error_text(LoadResult::ip_bin_unopened), "Error opening IP.BIN");
    EXPECT_STREQ(load_error_text(LoadResult::program_unopened), "Error opening program file");
    EXPECT_STREQ(load_error_text(LoadResult::program_too_large), "Program file too large");
}

// An ELF executable's segments go to their place in main memory; what lies between a segment's
// file bytes and its memory size is zero, whatever the memory held before.
TEST_F(Loader, AnElfExecutableLoadsItsSegmentsAndZeroesTheRest)
{
    const std::vector<uint8_t> code = pattern_bytes(300, 3);
    const std::vector<uint8_t> data = pattern_bytes(40, 4);
    // Memory is filled with 0xEE well beyond both segments, so the zeros expected later must have
    // been written by the load, and bytes past a segment's memory size show whether it went too
    // far. The first segment has 300 file bytes and a memory size of 0x400, which makes 724 bytes
    // to zero.
    std::memset(ram_buffer + 0x10000, 0xEE, 0x1000);
    std::memset(ram_buffer + 0x800000, 0xEE, 0x100);
    const std::string path =
        dir.write("prog.elf", make_elf({{0x8C010000, code, 0x400}, {0xAC800000, data, 0x80}}, 0x8C010002));
    ASSERT_TRUE(is_elf_file(path));

    uint32_t entry = 0;
    ASSERT_EQ(load_elf_executable(path, &entry), "");
    // The entry differs from the first segment's address by 2, so it must come from the ELF header
    // and not from where the segment starts.
    EXPECT_EQ(entry, 0x8C010002u);
    EXPECT_EQ(guest_bytes(0x10000, code.size()), code);
    EXPECT_EQ(guest_bytes(0x10000 + code.size(), 0x400 - code.size()), std::vector<uint8_t>(0x400 - code.size(), 0));
    EXPECT_EQ(ram_buffer[0x10400], 0xEE) << "nothing past the segment's memory size";
    EXPECT_EQ(guest_bytes(0x800000, data.size()), data) << "the uncached mirror is the same memory";
    EXPECT_EQ(guest_bytes(0x800000 + data.size(), 0x80 - data.size()), std::vector<uint8_t>(0x80 - data.size(), 0));
    EXPECT_EQ(ram_buffer[0x800080], 0xEE);
}

TEST_F(Loader, ARefusedElfWritesNothing)
{
    // The first segment is fine; the second lies outside main memory, so neither is loaded.
    const std::string path = dir.write(
        "prog.elf", make_elf({{0x8C010000, pattern_bytes(64, 1)}, {0x8D000000, pattern_bytes(64, 2)}}, 0x8C010000));
    uint32_t entry = 0;
    // Segments are numbered from 0, so the second is segment 1. Main memory is 16 MiB from
    // 0x8C000000, and 0x8D000000 is the first address after it.
    EXPECT_EQ(load_elf_executable(path, &entry), "segment 1 at 0x8D000000 lies outside main memory");
    EXPECT_EQ(guest_bytes(0x10000, 64), std::vector<uint8_t>(64, 0));

    const Outcome outcome = load_boot_files_from(path, true);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.exit_code, 4);
    EXPECT_EQ(outcome.title, "Error");
    EXPECT_EQ(outcome.message, path + ": segment 1 at 0x8D000000 lies outside main memory");
    EXPECT_FALSE(elf_entry.has_value());
}

// Which loader runs is decided by the first bytes, never by the name.
TEST_F(Loader, TheFirstBytesTellAnElfFromABootHeader)
{
    const std::vector<uint8_t> elf = make_elf({{0x8C010000, {0x09, 0x00, 0x0B, 0x00}}}, 0x8C010000);
    ASSERT_TRUE(load_boot_files_from(dir.write("IP.BIN", elf), true).ok);
    EXPECT_EQ(elf_entry, 0x8C010000u);
    EXPECT_EQ(read16(0x8C010002), 0x000Bu);

    dir.write("PROG", {0x5A, 0xA5});
    ASSERT_TRUE(load_boot_files_from(dir.write("boot.elf", ip_bin_naming("PROG")), false).ok);
    // The load before this one set elf_entry; loading a boot header has to clear it, or the old
    // entry would outlive its program.
    EXPECT_FALSE(elf_entry.has_value()) << "a boot header named .elf is still a boot header";
    EXPECT_EQ(read16(0x8C010000), 0xA55Au);

    std::vector<uint8_t> almost = elf;
    // The ELF magic is 7F 'E' 'L' 'F'. One wrong letter, or a file that ends after three bytes, is
    // enough to be no ELF.
    almost[3] = 'f';
    EXPECT_FALSE(is_elf_file(dir.write("almost.elf", almost)));
    EXPECT_FALSE(is_elf_file(dir.write("short.elf", {0x7F, 'E', 'L'})));
}

// A file that cannot be loaded ends with a code of its own; choosing "Exit" in the Loader is no
// failure and ends with 0.
TEST_F(Loader, LoaderExitEndsWithZeroAndAFailedLoadWithItsOwnCode)
{
    headless_set_loader_choice(LoaderChoice{false, "", true, false});
    Outcome outcome = load_boot_files();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.message, "");

    headless_set_loader_choice(LoaderChoice{true, dir.path("missing/IP.BIN"), true, false});
    outcome = load_boot_files();
    EXPECT_EQ(outcome.exit_code, 4);
    EXPECT_EQ(outcome.message, "Error opening IP.BIN");

    dir.write("IP.BIN", ip_bin_naming("ABSENT"));
    headless_set_loader_choice(LoaderChoice{true, dir.path("IP.BIN"), false, true});
    outcome = load_boot_files();
    EXPECT_EQ(outcome.exit_code, 4);
    EXPECT_EQ(outcome.message, "Error opening program file");
    EXPECT_EQ(debugger_enabled, 1) << "the Loader's Debugger box is taken before the load";
    // debugger_enabled is global, so it is put back for whatever runs next in this process.
    debugger_enabled = 0;
}

// Needs no guest machine and no files, since just the path text is examined. Everything up to the
// last slash is kept and the name is put after it; without a slash the name stands alone.
TEST(ProgramPath, TheNameGoesIntoTheHeadersDirectory)
{
    const struct {
        const char* ip_bin;
        const char* expected;
    } cases[] = {
        {"IP.BIN", "PROG"},
        {"/games/one/IP.BIN", "/games/one/PROG"},
        {"rel/dir/IP.BIN", "rel/dir/PROG"},
        {"/IP.BIN", "/PROG"},
        {"dir/", "dir/PROG"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(program_path(c.ip_bin, "PROG"), c.expected) << c.ip_bin;
    }
}

}  // namespace

}  // namespace talvo
