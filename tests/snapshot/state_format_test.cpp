// The state file's decoder: a state comes back whole, and every kind of bad file is refused
// with the fault in words, never half-decoded, and never by crashing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "memory/memory_map.h"
#include "snapshot/crc32.h"
#include "snapshot/state_format.h"
#include "state_bytes.h"

namespace talvo {

namespace {

// Indexes here count from 0, while the decoder's faults count from 1: index 3 is reported as
// "section 4 of 7".
constexpr size_t PROGRAM_SECTION = 3;  // "PROGRAM ", the fourth
constexpr size_t VIDEO_SECTION = 2;

TEST(Crc32, MatchesTheCheckValueOfZlibAndPng)
{
    const char* text = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    // Continued in two pieces, and at every length that leaves a tail of 1 to 3 bytes.
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(text) + 4, 5, crc32(reinterpret_cast<const uint8_t*>(text), 4)),
              0xCBF43926u);
    // The factor 37 is odd, so the 37 bytes all differ modulo 256 and a byte read twice or out of
    // place changes the data. For example, i = 7 gives 260, stored as 4.
    std::vector<uint8_t> bytes(37);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 37 + 1);
    // Both ends are included: at split 0 the first piece is empty and at split 37 the second is,
    // so a checksum over no bytes must hand back the value it was given.
    for (size_t split = 0; split <= bytes.size(); split++) {
        EXPECT_EQ(crc32(bytes.data() + split, bytes.size() - split, crc32(bytes.data(), split)),
                  crc32(bytes.data(), bytes.size()))
            << "split at " << split;
    }
}

TEST(StateFormat, AStateComesBackWhole)
{
    for (uint32_t seed : {1u, 2u}) {
        const Snapshot state = varied_state(seed);
        const std::vector<uint8_t> file = encode_state(state);
        Snapshot decoded;
        std::string fault;
        ASSERT_TRUE(decode_state(file.data(), file.size(), &decoded, &fault)) << fault;
        EXPECT_EQ(first_difference(state, decoded), "");
        // Program RAM is also compared directly, so this check does not depend on the helper
        // first_difference alone.
        EXPECT_EQ(decoded.program_ram, state.program_ram);
        EXPECT_EQ(decoded.stack.pages_kept(), 4u);
        // Most of the 25 MiB of storage is zeros: the file stays small.
        EXPECT_LT(file.size(), 200000u);
        // Encoding must depend on the contents alone, not on how the state came to be. Other tests
        // compare saved files with encode_state byte for byte and rely on this.
        EXPECT_EQ(encode_state(decoded), file) << "a decoded state encodes to the same bytes";
    }
}

TEST(StateFormat, TheEmptyMachineToo)
{
    Snapshot empty;
    // The decoder accepts only 2 or 4 bytes per pixel, so even a machine with nothing in it needs
    // a valid value here.
    empty.video.bytes_per_pixel = 4;
    // Each storage gets its full size although it holds only zeros, since the decoder compares a
    // section's content length with the size the machine has.
    empty.program_ram = StoragePages(RAM_SIZE);
    empty.video_ram = StoragePages(VRAM_SIZE);
    empty.flash = StoragePages(FLASH_SIZE);
    empty.stack = StoragePages(STACK_SIZE);
    const std::vector<uint8_t> file = encode_state(empty);
    // Decoding goes into a state that is already filled: pages the file gives as zeros must
    // replace the old ones, not leave them standing.
    Snapshot decoded = varied_state(9);
    std::string fault;
    ASSERT_TRUE(decode_state(file.data(), file.size(), &decoded, &fault)) << fault;
    EXPECT_EQ(first_difference(empty, decoded), "");
    EXPECT_EQ(decoded.program_ram.pages_kept(), 0u);
}

using Change = std::function<void(std::vector<uint8_t>&)>;

// Returns a change that cuts the file to a fixed size. The size is captured by value because the
// change runs long after this call has returned.
Change truncate_to(size_t size)
{
    return [size](std::vector<uint8_t>& file) { file.resize(size); };
}

// The place is worked out from the file when the change runs, since section positions depend on
// how well the content compressed. XOR with 0x10 always alters the byte, and at() throws if the
// place lies outside the file.
Change flip(std::function<size_t(const std::vector<uint8_t>&)> where)
{
    return [where](std::vector<uint8_t>& file) { file.at(where(file)) ^= 0x10; };
}

// Turns a section index and an offset from the start of that section's header into a file
// position. In the cases below, offset 0 begins the tag, 8 the stored length and 12 the content
// length, while 17 falls inside the CRC.
size_t in_section(const std::vector<uint8_t>& file, size_t index, size_t offset)
{
    return section_places(file).at(index).header + offset;
}

std::vector<uint8_t> text_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(StateFormat, BadFilesAreRefusedWithTheirFault)
{
    const std::vector<uint8_t> good = encode_state(varied_state(3));
    const struct {
        const char* what;
        Change change;
        const char* fault;  // the whole fault, or its start when it ends in "..."
    } cases[] = {
        {"empty", truncate_to(0), "the file is empty"},
        {"text", [](std::vector<uint8_t>& f) { f = text_bytes("Talvo is an emulator.\n"); }, "not a Talvo state file"},
        {"an ELF file", [](std::vector<uint8_t>& f) { f = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}; },
         "not a Talvo state file"},
        {"another program's compressed file", [](std::vector<uint8_t>& f) { f = {0x28, 0xB5, 0x2F, 0xFD, 0, 0, 0, 0}; },
         "not a Talvo state file"},
        {"a flipped magic byte", flip([](const auto&) { return 3; }), "not a Talvo state file"},
        {"cut inside the magic", truncate_to(5), "truncated: the file ends after 5 bytes, inside its 24-byte header"},
        {"cut inside the header", truncate_to(23), "truncated: the file ends after 23 bytes, inside its 24-byte header"},
        {"only the header", truncate_to(STATE_HEADER_SIZE), "truncated: the file ends after 0 of its 7 sections"},
        {"cut in a section header", truncate_to(STATE_HEADER_SIZE + 7),
         "truncated: the file ends inside the header of section 1 of 7"},
        {"cut in Program RAM", [](auto& f) { f.resize(in_section(f, PROGRAM_SECTION, 25)); },
         "truncated: section 4 of 7 (\"PROGRAM\") holds ..."},
        {"cut after Program RAM", [](auto& f) { f.resize(in_section(f, PROGRAM_SECTION + 1, 0)); },
         "truncated: the file ends after 4 of its 7 sections"},
        {"one byte short", [](auto& f) { f.pop_back(); }, "truncated: section 7 of 7 (\"STACK\") holds ..."},
        {"format version 2",
         [](auto& f) {
             // The version sits at offset 12 of the file header. The checks are made right again
             // so that the decoder gets as far as the version; the next case leaves them stale and
             // meets the header check instead.
             set_le32(f, 12, 2);
             fix_checks(f);
         },
         "a state of format version 2; this Talvo reads format version 1"},
        {"format version 0 unchecked", [](auto& f) { set_le32(f, 12, 0); }, "damaged: the header fails its check"},
        {"eight sections counted",
         [](auto& f) {
             // The section count sits at offset 16 of the file header.
             set_le32(f, 16, 8);
             fix_checks(f);
         },
         "damaged: the header counts 8 sections, not 7"},
        {"a flipped byte of Program RAM", flip([](const auto& f) { return in_section(f, PROGRAM_SECTION, 40); }),
         "damaged: section 4 of 7 (\"PROGRAM\") fails its check"},
        {"a flipped byte of a CRC", flip([](const auto& f) { return in_section(f, 0, 17); }),
         "damaged: section 1 of 7 (\"CPU\") fails its check"},
        {"a flipped content length", flip([](const auto& f) { return in_section(f, 1, 12); }),
         "damaged: section 2 of 7 (\"RETIRED\") fails its check"},
        {"a flipped stored length", flip([](const auto& f) { return in_section(f, 6, 9); }),
         "truncated: section 7 of 7 (\"STACK\") holds ..."},
        {"a renamed section",
         [](auto& f) {
             // Offset 6 is the last letter of "RETIRED", so the tag becomes "RETIRES", which is
             // still text and is quoted in the fault.
             f.at(in_section(f, 1, 6)) = 'S';
             fix_checks(f);
         },
         "damaged: section 2 of 7 (\"RETIRES\") stands where \"RETIRED\" belongs"},
        {"a tag that is not text",
         [](auto& f) {
             // 0x01 is a control character, so the fault must leave the tag out instead of
             // printing it.
             f.at(in_section(f, 1, 0)) = 0x01;
             fix_checks(f);
         },
         "damaged: section 2 of 7 stands where \"RETIRED\" belongs"},
        {"two sections swapped",
         [](auto& f) {
             // The file is rebuilt from its own pieces: first the file header, then each section
             // from its header to the end of its stored bytes. Each section keeps its own CRC, so
             // no checks need mending and only the order is wrong.
             const auto places = section_places(f);
             std::vector<uint8_t> swapped(f.begin(), f.begin() + places[0].header);
             for (size_t i : {1, 0, 2, 3, 4, 5, 6}) {
                 const auto& p = places[i];
                 swapped.insert(swapped.end(), f.begin() + p.header, f.begin() + p.stored + p.stored_size);
             }
             f = swapped;
         },
         "damaged: section 1 of 7 (\"RETIRED\") stands where \"CPU\" belongs"},
        {"a content length off by a page",
         [](auto& f) {
             // This changes the stated length only; the frame still holds 16777216 bytes. The
             // stated length is thus refused by itself: 16777216 + 4096 = 16781312.
             set_le32(f, in_section(f, PROGRAM_SECTION, 12), RAM_SIZE + 4096);
             fix_checks(f);
         },
         "damaged: section 4 of 7 (\"PROGRAM\") says it holds 16781312 bytes, not 16777216"},
        {"a frame larger than its section",
         [](auto& f) { replace_section(f, PROGRAM_SECTION, std::vector<uint8_t>(RAM_SIZE + 4096)); },
         "damaged: section 4 of 7 (\"PROGRAM\") decompresses to 16781312 bytes, not 16777216"},
        {"a frame that does not say its size",
         [](auto& f) { replace_section(f, PROGRAM_SECTION, std::vector<uint8_t>(RAM_SIZE), false); },
         "damaged: section 4 of 7 (\"PROGRAM\") holds no zstd frame with its size"},
        {"a frame that is not zstd",
         [](auto& f) {
             // The whole frame is overwritten, including the magic number at its start, and the
             // CRC is then made to match. Only the look at the frame itself can find the damage.
             const auto place = section_places(f).at(1);
             std::memset(f.data() + place.stored, 0xAB, place.stored_size);
             fix_checks(f);
         },
         "damaged: section 2 of 7 (\"RETIRED\") holds no zstd frame with its size"},
        {"a damaged frame with good CRCs",
         [](auto& f) {
             const auto place = section_places(f).at(PROGRAM_SECTION);
             // A byte in the middle of the frame is changed, leaving the frame's start as it was:
             // the size can still be read, and the fault shows up only while decompressing.
             f.at(place.stored + place.stored_size / 2) ^= 0x55;
             fix_checks(f);
         },
         "damaged: section 4 of 7 (\"PROGRAM\") cannot be decompressed ..."},
        {"bytes after the frame",
         [](auto& f) {
             // The added byte is counted into the last section by raising its stored length by
             // one. Without that it would lie behind the section, which is the case after this
             // one.
             const auto place = section_places(f).at(6);
             f.push_back(0);
             set_le32(f, place.header + 8, place.stored_size + 1);
             fix_checks(f);
         },
         "damaged: section 7 of 7 (\"STACK\") has 1 bytes after its frame"},
        {"bytes after the last section", [](auto& f) { f.push_back(0); },
         "damaged: the file goes on for 1 bytes after the last section"},
        {"3 bytes per pixel",
         [](auto& f) {
             // The content is taken out, changed and put back as a new section, so the frame and
             // its checks are good and the value itself is what gets refused. Bytes per pixel lie
             // 4 bytes after the display registers.
             auto content = section_content(f, VIDEO_SECTION);
             set_le32(content, DISPLAY_REGS_SIZE + 4, 3);
             replace_section(f, VIDEO_SECTION, content);
         },
         "damaged: section 3 of 7 (\"VIDEOREG\") gives 3 bytes per pixel (2 or 4 in a running machine)"},
        {"a poll counter past its period",
         [](auto& f) {
             auto content = section_content(f, VIDEO_SECTION);
             // The poll counter comes directly after the display registers.
             set_le32(content, DISPLAY_REGS_SIZE, 100);
             replace_section(f, VIDEO_SECTION, content);
         },
         "damaged: section 3 of 7 (\"VIDEOREG\") gives the status poll counter 100 ..."},
        {"a frame rectangle too large",
         [](auto& f) {
             auto content = section_content(f, VIDEO_SECTION);
             // 0x7FFFFFFF is the largest signed 32-bit value, far beyond the size of any display.
             set_le32(content, DISPLAY_REGS_SIZE + 16, 0x7FFFFFFF);
             replace_section(f, VIDEO_SECTION, content);
         },
         "damaged: section 3 of 7 (\"VIDEOREG\") gives a frame rectangle no display has"},
    };
    const Snapshot before = varied_state(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so no change carries over into the next.
        std::vector<uint8_t> file = good;
        c.change(file);
        Snapshot state = before;
        std::string fault;
        EXPECT_FALSE(decode_state(file.data(), file.size(), &state, &fault));
        const std::string expected = c.fault;
        // The three dots are cut from the expected text and the fault is compared up to there.
        // "... holds ..." thus checks everything through "holds " and leaves the byte counts after
        // it open, as they depend on compression.
        if (expected.ends_with("...")) {
            EXPECT_EQ(fault.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3)) << fault;
        } else {
            EXPECT_EQ(fault, expected);
        }
        EXPECT_EQ(first_difference(before, state), "") << "a refused file changed the state";
    }
}

// A real state file changed at random: a few bytes flipped or set, cut short, grown, a run of
// bytes copied over another; half the time with every CRC made right again, so that the zstd
// frames and the checks of the values behind the CRCs meet damage too. Nothing may crash (the
// sanitizer build runs this too), a refusal always says why, and anything accepted must encode
// back to what was decoded.
TEST(StateFormat, RandomDamageNeverCrashes)
{
    const std::vector<uint8_t> good = encode_state(varied_state(5));
    // The seed is fixed and the C++ standard defines this generator's sequence, so a round number
    // in a failure leads to the same damage on the next run.
    std::mt19937 random(20270103);
    int refused = 0;
    constexpr int ROUNDS = 2000;
    for (int round = 0; round < ROUNDS; round++) {
        std::vector<uint8_t> file = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        // A cut at position 0 empties the file. The loop must then stop, since the next position
        // would be taken modulo zero.
        for (int c = 0; c < changes && !file.empty(); c++) {
            const size_t at = random() % file.size();
            switch (random() % 5) {
            case 0:
                file[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1:
                file[at] = static_cast<uint8_t>(random());
                break;
            case 2:
                file.resize(at);
                break;
            case 3:
                file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random()));
                break;
            default: {
                const size_t from = random() % file.size();
                // The run is at most 64 bytes and ends where either range meets the end of the
                // file. In a file of 1000 bytes, copying from 980 to 500 moves at most 20 bytes.
                const size_t length = std::min<size_t>({1 + random() % 64, file.size() - from, file.size() - at});
                // The two ranges may overlap, which memmove allows and memcpy does not.
                std::memmove(file.data() + at, file.data() + from, length);
                break;
            }
            }
        }
        if (random() % 2 == 0) {
            fix_checks(file);
        }
        Snapshot state;
        std::string fault;
        if (decode_state(file.data(), file.size(), &state, &fault)) {
            Snapshot again;
            // An accepted file is judged by what it decoded to, not by its bytes: the state is
            // encoded afresh, and decoding that must give the same state.
            const std::vector<uint8_t> encoded = encode_state(state);
            ASSERT_TRUE(decode_state(encoded.data(), encoded.size(), &again, &fault)) << fault;
            EXPECT_EQ(first_difference(state, again), "") << "round " << round;
        } else {
            refused++;
            EXPECT_FALSE(fault.empty()) << "round " << round;
        }
    }
    // Changes that leave the file as it was (a byte set to its own value) are rare; nearly all
    // rounds must be refusals, or the damage did not reach the decoder.
    EXPECT_GT(refused, ROUNDS * 9 / 10);
}

}  // namespace

}  // namespace talvo
