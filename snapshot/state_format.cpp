/*
 * Turns a Snapshot into the bytes of a state file and back. The file is a header followed by one
 * section for each entry of SECTIONS, in that order, each with its own small header and a single
 * zstd frame. encode_state streams the content through FrameWriter straight into the output;
 * decode_state checks each layer before it uses the next, and decompress hands the content on in
 * pieces of bounded size. Registers pass through a flat little-endian buffer, while guest storage
 * is fed and rebuilt page by page. The caller's Snapshot is replaced only after the last check has
 * passed.
 */
#include "snapshot/state_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>

#include <zstd.h>

#include "memory/memory_map.h"
#include "snapshot/crc32.h"

namespace talvo {

namespace {

constexpr char MAGIC[] = "Talvo state\n";
// Without the terminator the text is 12 bytes long, which is why the version word stands at offset
// 12 of the header.
constexpr size_t MAGIC_SIZE = sizeof MAGIC - 1;
// Zeros, which are most of a state, compress at about the same ratio at every level; the fastest
// level keeps saving a matter of milliseconds.
constexpr int COMPRESSION_LEVEL = 1;
// No section is larger than Program RAM (2^24 bytes), so no honest frame needs a larger window:
// a frame that asks for one would only make the decoder allocate more.
constexpr int WINDOW_LOG_MAX = 24;
// Content is decompressed through a window of this size and kept page by page.
constexpr size_t WINDOW_SIZE = 64 * 1024;

// 16 general registers, sr, 32 floating-point slots and 12 further registers: 16 + 1 + 32 + 12 =
// 61. It has to agree with the list cpu_words fills.
constexpr size_t CPU_WORDS = 61;
// After the register block come six 32-bit words: the poll counter, the bytes per pixel and the
// four sides of the frame rectangle.
constexpr size_t VIDEO_SIZE = DISPLAY_REGS_SIZE + 6 * 4;
constexpr int32_t LARGEST_FRAME_SIDE = 2048;  // 1024 lines or pixels, doubled
constexpr uint32_t POLL_PERIOD = 100;

enum class Content { cpu, retired, video, program_ram, video_ram, flash, stack };

struct SectionKind {
    Content content;
    // Eight characters, padded with spaces, and the terminator of the literal; only the eight go
    // into the file.
    char tag[9];
    uint32_t size;
    const char* name;  // in messages
};

// This table is the file's layout. The writer emits the sections in this order, and the reader
// demands this tag and this size at each place, so reordering, resizing or adding an entry makes
// existing files unreadable.
constexpr SectionKind SECTIONS[] = {
    {Content::cpu, "CPU     ", CPU_WORDS * 4, "CPU"},
    {Content::retired, "RETIRED ", 8, "RETIRED"},
    {Content::video, "VIDEOREG", VIDEO_SIZE, "VIDEOREG"},
    {Content::program_ram, "PROGRAM ", RAM_SIZE, "PROGRAM"},
    {Content::video_ram, "VIDEORAM", VRAM_SIZE, "VIDEORAM"},
    {Content::flash, "FLASHROM", FLASH_SIZE, "FLASHROM"},
    {Content::stack, "STACK   ", STACK_SIZE, "STACK"},
};
constexpr uint32_t SECTION_COUNT = sizeof SECTIONS / sizeof SECTIONS[0];

// The low byte goes first on any host: 0x11223344 is stored as 44 33 22 11.
void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; i++) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void put64(uint8_t* at, uint64_t value)
{
    put32(at, static_cast<uint32_t>(value));
    put32(at + 4, static_cast<uint32_t>(value >> 32));
}

uint32_t get32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

uint64_t get64(const uint8_t* at) { return get32(at) | static_cast<uint64_t>(get32(at + 4)) << 32; }

// The registers in the file's order.
std::array<uint32_t*, CPU_WORDS> cpu_words(CpuContext& c)
{
    // Pointers rather than values let one list serve both directions: cpu_bytes reads through it
    // and decode_content writes through it, so their orders cannot drift apart. Words 0 to 15 are
    // r, 16 is sr, 17 to 48 are fp and 49 to 60 the rest.
    std::array<uint32_t*, CPU_WORDS> words{};
    size_t n = 0;
    for (uint32_t& r : c.r) words[n++] = &r;
    words[n++] = &c.sr;
    for (uint32_t& f : c.fp) words[n++] = &f;
    for (uint32_t* field : {&c.gbr, &c.vbr, &c.mach, &c.macl, &c.pr, &c.ssr, &c.spc, &c.dbr, &c.sgr, &c.pc,
                            &c.fpscr, &c.fpul}) {
        words[n++] = field;
    }
    return words;
}

// Takes a copy because cpu_words needs registers it could write to; the pointers lead into that
// copy and end with it.
std::vector<uint8_t> cpu_bytes(CpuContext c)
{
    std::vector<uint8_t> bytes(CPU_WORDS * 4);
    const auto words = cpu_words(c);
    for (size_t i = 0; i < CPU_WORDS; i++) {
        put32(&bytes[4 * i], *words[i]);
    }
    return bytes;
}

std::vector<uint8_t> video_bytes(const VideoRegsState& video)
{
    std::vector<uint8_t> bytes(VIDEO_SIZE);
    std::copy(video.block.begin(), video.block.end(), bytes.begin());
    uint8_t* at = bytes.data() + DISPLAY_REGS_SIZE;
    put32(at, video.poll_counter);
    // Widened with its sign, so that the reader, which takes the word as an int32_t, gets the same
    // number back.
    put32(at + 4, static_cast<uint32_t>(static_cast<int32_t>(video.bytes_per_pixel)));
    put32(at + 8, static_cast<uint32_t>(video.dest_rect.left));
    put32(at + 12, static_cast<uint32_t>(video.dest_rect.top));
    put32(at + 16, static_cast<uint32_t>(video.dest_rect.right));
    put32(at + 20, static_cast<uint32_t>(video.dest_rect.bottom));
    return bytes;
}

// Null means that the section is not kept as pages; encode_state and decode_content both choose
// their path by it.
const StoragePages* storage_of(const Snapshot& state, Content content)
{
    switch (content) {
    case Content::program_ram:
        return &state.program_ram;
    case Content::video_ram:
        return &state.video_ram;
    case Content::flash:
        return &state.flash;
    case Content::stack:
        return &state.stack;
    default:
        return nullptr;
    }
}

StoragePages* storage_of(Snapshot& state, Content content)
{
    // The Snapshot was passed in as non-const, so taking const off the pointer again is allowed.
    return const_cast<StoragePages*>(storage_of(static_cast<const Snapshot&>(state), content));
}

struct CompressorDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DecompressorDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// One zstd frame appended to `out`, fed piece by piece.
class FrameWriter {
public:
    FrameWriter(ZSTD_CCtx* context, std::vector<uint8_t>& out, size_t content_size) : context_(context), out_(out)
    {
        // Resetting only the session drops what is left of the previous frame but keeps the level
        // and the flags that encode_state set once for all sections.
        ZSTD_CCtx_reset(context_, ZSTD_reset_session_only);
        // Knowing the size beforehand lets zstd write it into the frame's header, where decompress
        // insists on finding it. The pieces fed must add up to exactly this number.
        ZSTD_CCtx_setPledgedSrcSize(context_, content_size);
    }

    void feed(const uint8_t* bytes, size_t size) { run(bytes, size, ZSTD_e_continue); }
    void finish() { run(nullptr, 0, ZSTD_e_end); }

private:
    void run(const uint8_t* bytes, size_t size, ZSTD_EndDirective mode)
    {
        ZSTD_inBuffer in{bytes, size, 0};
        // Each round lengthens the output by one zstd buffer and cuts it back to what was written.
        // Feeding is over when the input is used up, although zstd may still hold some of it back;
        // finishing is over only when zstd reports nothing left to flush.
        for (;;) {
            const size_t used = out_.size();
            out_.resize(used + ZSTD_CStreamOutSize());
            ZSTD_outBuffer out{out_.data() + used, ZSTD_CStreamOutSize(), 0};
            const size_t left = ZSTD_compressStream2(context_, &out, &in, mode);
            out_.resize(used + out.pos);
            // With a pledged size, fed in full, and the bound of the output, zstd has no reason to
            // fail; a failure would show as a frame the reader refuses.
            if (ZSTD_isError(left) || (mode == ZSTD_e_end ? left == 0 : in.pos == in.size)) {
                return;
            }
        }
    }

    ZSTD_CCtx* context_;
    std::vector<uint8_t>& out_;
};

// Pages the area does not hold are written as zeros, gathered into runs of up to WINDOW_SIZE to
// save calls. The total fed is area.size(), which has to match the size pledged for the section.
void feed_storage(FrameWriter& frame, const StoragePages& area)
{
    static const uint8_t zeros[WINDOW_SIZE] = {};
    uint32_t zero_run = 0;
    for (uint32_t offset = 0; offset < area.size(); offset += StoragePages::PAGE_SIZE) {
        const uint8_t* page = area.page_at(offset);
        if (page == nullptr) {
            zero_run += StoragePages::PAGE_SIZE;
            // The test for equality relies on WINDOW_SIZE being a multiple of PAGE_SIZE; a run
            // that stepped over it would be fed from beyond the end of the zeros array.
            if (zero_run == WINDOW_SIZE) {
                frame.feed(zeros, zero_run);
                zero_run = 0;
            }
            continue;
        }
        // The pending zeros go first to keep the content in address order. With no run pending
        // this feeds zero bytes, which adds no content.
        frame.feed(zeros, zero_run);
        zero_run = 0;
        frame.feed(page, StoragePages::PAGE_SIZE);
    }
    // Covers a run of absent pages that reaches the end of the area.
    frame.feed(zeros, zero_run);
}

// A section tag as a message shows it: its letters, or its place when it is not text.
std::string section_name(const uint8_t* tag, uint32_t index)
{
    std::string name(reinterpret_cast<const char*>(tag), 8);
    const bool printable = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    // For a tag of spaces only, the search gives npos, and npos + 1 wraps to 0, so the whole name
    // is erased and the message shows just the place. The tag "PROGRAM " at index 3 gives: section
    // 4 of 7 ("PROGRAM").
    name.erase(name.find_last_not_of(' ') + 1);
    const std::string place = "section " + std::to_string(index + 1) + " of " + std::to_string(SECTION_COUNT);
    return printable && !name.empty() ? place + " (\"" + name + "\")" : place;
}

// Decompresses one section's frame through the window; `take` gets the content in pieces of
// WINDOW_SIZE bytes at offsets that are multiples of it (the last piece may be shorter). Never
// produces more than `content_size` bytes.
bool decompress(ZSTD_DCtx* context, const uint8_t* stored, size_t stored_size, uint32_t content_size,
                const std::function<void(uint32_t offset, const uint8_t* bytes, size_t size)>& take,
                const std::string& name, std::string* fault)
{
    // Reads only the frame's header, so a wrong size is refused before anything is decompressed.
    // The header may still be untrue, hence the counting below.
    const unsigned long long declared = ZSTD_getFrameContentSize(stored, stored_size);
    if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN) {
        *fault = "damaged: " + name + " holds no zstd frame with its size";
        return false;
    }
    if (declared != content_size) {
        *fault = "damaged: " + name + " decompresses to " + std::to_string(declared) + " bytes, not " +
                 std::to_string(content_size);
        return false;
    }
    ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    // One buffer per thread, kept off the stack and overwritten in each round, so `take` has to
    // copy what it wants to keep.
    static thread_local std::array<uint8_t, WINDOW_SIZE> window;
    ZSTD_inBuffer in{stored, stored_size, 0};
    uint32_t produced = 0;
    for (;;) {
        ZSTD_outBuffer out{window.data(), window.size(), 0};
        size_t left = 0;
        // Until the window is full or the frame ends.
        do {
            left = ZSTD_decompressStream(context, &out, &in);
            if (ZSTD_isError(left)) {
                *fault = "damaged: " + name + " cannot be decompressed (" + ZSTD_getErrorName(left) + ")";
                return false;
            }
            // All input is used and there was still room for output, so the frame cannot be
            // completed. With a full window this proves nothing, since zstd may have more output
            // waiting.
            if (left != 0 && in.pos == in.size && out.pos < out.size) {
                *fault = "damaged: " + name + "'s compressed data ends inside its frame";
                return false;
            }
        } while (left != 0 && out.pos < out.size);
        // `produced` never exceeds content_size, so the subtraction cannot wrap. Testing before
        // `take` is what keeps its writes inside the destination: for the 244 bytes of the CPU
        // section, a first piece of 300 is refused here.
        if (out.pos > content_size - produced) {
            *fault = "damaged: " + name + " decompresses to more than " + std::to_string(content_size) + " bytes";
            return false;
        }
        // A round may bring no content: when the content fills the window exactly, the end of the
        // frame can still be unread.
        if (out.pos > 0) {
            take(produced, window.data(), out.pos);
        }
        produced += static_cast<uint32_t>(out.pos);
        if (left == 0) {
            break;
        }
    }
    if (produced != content_size) {
        *fault = "damaged: " + name + " decompresses to " + std::to_string(produced) + " bytes, not " +
                 std::to_string(content_size);
        return false;
    }
    // A section holds exactly one frame; zstd stops at its end and would leave anything after it
    // unnoticed.
    if (in.pos != in.size) {
        *fault = "damaged: " + name + " has " + std::to_string(in.size - in.pos) + " bytes after its frame";
        return false;
    }
    return true;
}

bool check_video(const VideoRegsState& video, const std::string& name, std::string* fault)
{
    const HostRect& rect = video.dest_rect;
    if (video.poll_counter >= POLL_PERIOD) {
        *fault = "damaged: " + name + " gives the status poll counter " + std::to_string(video.poll_counter) +
                 " (below " + std::to_string(POLL_PERIOD) + " in a running machine)";
        return false;
    }
    // The upper limit is inclusive and a side of zero passes: 0 and 2048 are accepted, -1 and 2049
    // are not.
    if (rect.left != 0 || rect.top != 0 || rect.right < 0 || rect.right > LARGEST_FRAME_SIDE || rect.bottom < 0 ||
        rect.bottom > LARGEST_FRAME_SIDE) {
        *fault = "damaged: " + name + " gives a frame rectangle no display has";
        return false;
    }
    return true;
}

// One section's content, decompressed and checked, into `state`.
bool decode_content(ZSTD_DCtx* context, const SectionKind& kind, const uint8_t* stored, size_t stored_size,
                    const std::string& name, Snapshot* state, std::string* fault)
{
    // Guest storage goes straight into pages; the small sections are collected in a flat buffer
    // first and then taken apart. On failure `state` may be partly filled, which is why
    // decode_state passes its own Snapshot.
    StoragePages* area = storage_of(*state, kind.content);
    if (area != nullptr) {
        *area = StoragePages(kind.size);
        return decompress(
            context, stored, stored_size, kind.size,
            [area](uint32_t offset, const uint8_t* bytes, size_t size) {
                // A short last piece is a frame that ends early, refused once it has ended.
                for (size_t page = 0; page + StoragePages::PAGE_SIZE <= size; page += StoragePages::PAGE_SIZE) {
                    // Offsets are multiples of WINDOW_SIZE plus whole pages, so the pages arrive
                    // aligned and in ascending order.
                    area->append(offset + static_cast<uint32_t>(page), bytes + page);
                }
            },
            name, fault);
    }
    std::vector<uint8_t> bytes(kind.size);
    if (!decompress(
            context, stored, stored_size, kind.size,
            [&bytes](uint32_t offset, const uint8_t* piece, size_t size) {
                // decompress has already refused any piece that would reach past kind.size, the
                // length of this buffer.
                std::memcpy(bytes.data() + offset, piece, size);
            },
            name, fault)) {
        return false;
    }
    switch (kind.content) {
    case Content::cpu: {
        const auto words = cpu_words(state->cpu);
        for (size_t i = 0; i < CPU_WORDS; i++) {
            *words[i] = get32(&bytes[4 * i]);
        }
        return true;
    }
    case Content::retired:
        state->instructions_retired = get64(bytes.data());
        return true;
    case Content::video: {
        VideoRegsState& video = state->video;
        std::copy(bytes.begin(), bytes.begin() + DISPLAY_REGS_SIZE, video.block.begin());
        const uint8_t* at = bytes.data() + DISPLAY_REGS_SIZE;
        video.poll_counter = get32(at);
        const int32_t bpp = static_cast<int32_t>(get32(at + 4));
        // Tested as the full 32-bit number, before it is narrowed to int8_t: 258 would otherwise
        // turn into 2 and pass.
        if (bpp != 2 && bpp != 4) {
            *fault = "damaged: " + name + " gives " + std::to_string(bpp) +
                     " bytes per pixel (2 or 4 in a running machine)";
            return false;
        }
        video.bytes_per_pixel = static_cast<int8_t>(bpp);
        video.dest_rect = HostRect{static_cast<int32_t>(get32(at + 8)), static_cast<int32_t>(get32(at + 12)),
                                   static_cast<int32_t>(get32(at + 16)), static_cast<int32_t>(get32(at + 20))};
        return check_video(video, name, fault);
    }
    default:
        return false;
    }
}

}  // namespace

std::vector<uint8_t> encode_state(const Snapshot& state)
{
    std::vector<uint8_t> out(STATE_HEADER_SIZE);
    std::memcpy(out.data(), MAGIC, MAGIC_SIZE);
    put32(&out[12], STATE_FORMAT_VERSION);
    put32(&out[16], SECTION_COUNT);
    // Covers everything before itself, the magic, the version and the section count, so it has to
    // be computed after they are in place.
    put32(&out[20], crc32(out.data(), 20));

    const std::unique_ptr<ZSTD_CCtx, CompressorDeleter> context(ZSTD_createCCtx());
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, COMPRESSION_LEVEL);
    // Adds a checksum of the decompressed content to each frame, beside the section's CRC, which
    // covers the compressed bytes.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
    for (const SectionKind& kind : SECTIONS) {
        const size_t header = out.size();
        // Leaves room for the section's header, which can be filled in only when the length of the
        // frame behind it is known.
        out.resize(header + SECTION_HEADER_SIZE);
        FrameWriter frame(context.get(), out, kind.size);
        if (const StoragePages* area = storage_of(state, kind.content); area != nullptr) {
            feed_storage(frame, *area);
        } else {
            std::vector<uint8_t> bytes;
            if (kind.content == Content::cpu) {
                bytes = cpu_bytes(state.cpu);
            } else if (kind.content == Content::retired) {
                bytes.resize(8);
                put64(bytes.data(), state.instructions_retired);
            } else {
                bytes = video_bytes(state.video);
            }
            frame.feed(bytes.data(), bytes.size());
        }
        frame.finish();
        const size_t stored = out.size() - header - SECTION_HEADER_SIZE;
        // Taken only now: while the frame grew, `out` may have moved its bytes, and an earlier
        // pointer would be left dangling.
        uint8_t* at = out.data() + header;
        std::memcpy(at, kind.tag, 8);
        put32(at + 8, static_cast<uint32_t>(stored));
        put32(at + 12, kind.size);
        // One CRC runs over the tag and both sizes, the first 16 bytes of the section's header,
        // and on through the stored frame, so damage to any of them shows.
        put32(at + 16, crc32(at + SECTION_HEADER_SIZE, stored, crc32(at, 16)));
    }
    return out;
}

bool decode_state(const uint8_t* bytes, size_t size, Snapshot* state, std::string* fault)
{
    if (size == 0) {
        *fault = "the file is empty";
        return false;
    }
    // Compares no more than the file has, so a file cut off after "Talvo" passes here and is
    // reported as truncated, not as a foreign file.
    if (std::memcmp(bytes, MAGIC, std::min(size, MAGIC_SIZE)) != 0) {
        *fault = "not a Talvo state file";
        return false;
    }
    if (size < STATE_HEADER_SIZE) {
        *fault = "truncated: the file ends after " + std::to_string(size) + " bytes, inside its " +
                 std::to_string(STATE_HEADER_SIZE) + "-byte header";
        return false;
    }
    // Tested before the version is looked at, so that a damaged version word is not reported as
    // another format. A different version is recognised only if it keeps these first 24 bytes laid
    // out the same way.
    if (crc32(bytes, 20) != get32(bytes + 20)) {
        *fault = "damaged: the header fails its check";
        return false;
    }
    if (const uint32_t version = get32(bytes + 12); version != STATE_FORMAT_VERSION) {
        *fault = "a state of format version " + std::to_string(version) + "; this Talvo reads format version " +
                 std::to_string(STATE_FORMAT_VERSION);
        return false;
    }
    if (const uint32_t count = get32(bytes + 16); count != SECTION_COUNT) {
        *fault = "damaged: the header counts " + std::to_string(count) + " sections, not " +
                 std::to_string(SECTION_COUNT);
        return false;
    }

    const std::unique_ptr<ZSTD_DCtx, DecompressorDeleter> context(ZSTD_createDCtx());
    if (context == nullptr) {
        *fault = "not enough memory to decompress it";
        return false;
    }
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, WINDOW_LOG_MAX);
    // Sections are decoded into this local value, and a refusal at any later point simply discards
    // it.
    Snapshot decoded;
    size_t at = STATE_HEADER_SIZE;
    for (uint32_t index = 0; index < SECTION_COUNT; index++) {
        const SectionKind& kind = SECTIONS[index];
        // `at` never passes `size`, because each section's length is checked against what is left
        // before it is added; the subtraction therefore cannot wrap.
        const size_t left = size - at;
        if (left == 0) {
            *fault = "truncated: the file ends after " + std::to_string(index) + " of its " +
                     std::to_string(SECTION_COUNT) + " sections";
            return false;
        }
        if (left < SECTION_HEADER_SIZE) {
            *fault = "truncated: the file ends inside the header of section " + std::to_string(index + 1) + " of " +
                     std::to_string(SECTION_COUNT);
            return false;
        }
        const uint8_t* header = bytes + at;
        const std::string name = section_name(header, index);
        const uint32_t stored_size = get32(header + 8);
        // The stored size comes from the file and has not been checked yet, so it is held against
        // the remaining bytes before the CRC reads that far.
        if (stored_size > left - SECTION_HEADER_SIZE) {
            *fault = "truncated: " + name + " holds " + std::to_string(stored_size) + " bytes, the file has " +
                     std::to_string(left - SECTION_HEADER_SIZE) + " left";
            return false;
        }
        const uint8_t* stored = header + SECTION_HEADER_SIZE;
        // Comes before the tag and the content size are judged, so a flipped bit in them is
        // reported as damage and not as a misplaced section.
        if (crc32(stored, stored_size, crc32(header, 16)) != get32(header + 16)) {
            *fault = "damaged: " + name + " fails its check";
            return false;
        }
        if (std::memcmp(header, kind.tag, 8) != 0) {
            *fault = "damaged: " + name + " stands where \"" + kind.name + "\" belongs";
            return false;
        }
        // Memory for the content is sized by the table, and a file that names any other size is
        // refused.
        if (get32(header + 12) != kind.size) {
            *fault = "damaged: " + name + " says it holds " + std::to_string(get32(header + 12)) + " bytes, not " +
                     std::to_string(kind.size);
            return false;
        }
        if (!decode_content(context.get(), kind, stored, stored_size, name, &decoded, fault)) {
            return false;
        }
        at += SECTION_HEADER_SIZE + stored_size;
    }
    if (at != size) {
        *fault = "damaged: the file goes on for " + std::to_string(size - at) + " bytes after the last section";
        return false;
    }
    *state = std::move(decoded);
    return true;
}

// The header plus, for each section, its header and zstd's bound for content of that size.
// load_state_file compares the file's length with it before it allocates a buffer.
size_t largest_state_file()
{
    size_t bytes = STATE_HEADER_SIZE;
    for (const SectionKind& kind : SECTIONS) {
        bytes += SECTION_HEADER_SIZE + ZSTD_compressBound(kind.size);
    }
    return bytes;
}

}  // namespace talvo
