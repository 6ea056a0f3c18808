#pragma once
// The translator as one object: the block cache, the code buffer, the block records and the links
// between blocks, the chain state that linked blocks read, the breakpoints, the counts and the
// settings. Emptying it is one operation (empty), and so is going back to how it starts (reset).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "translator/block_cache.h"
#include "translator/block_record.h"
#include "translator/chain.h"
#include "translator/code_buffer.h"
#include "translator/path_table.h"
#include "translator/translator.h"

namespace talvo {

class Backend;

// Entries before a run block starts a region. Compiling a region takes 6 to 20 microseconds, as
// long as a few thousand entries of its blocks take to run, and saves a few nanoseconds an entry:
// made after a thousand entries, the regions of a program of a third of a million instructions
// cost more than they saved. This many entries (0.1 to 0.3 ms of running) put a region's compile
// at a tenth of the time its block has run, and a loop of any program longer than a few
// milliseconds still runs mostly in its region.
constexpr uint32_t DEFAULT_REGION_THRESHOLD = 16384;
// Run blocks that count their entries, from the start of the buffer; later ones do not count.
constexpr uint32_t HEAT_SLOTS = 65536;

struct TranslatorSettings {
#if TALVO_X86_64
    TranslatorBackend backend = TranslatorBackend::x86_64;
#else
    TranslatorBackend backend = TranslatorBackend::portable;
#endif
    size_t code_buffer_size = CODE_BUFFER_DEFAULT_SIZE;
    // Blocks hold at most this many instructions, a delay slot aside; 0: no cap.
    uint32_t block_instruction_limit = 0;
    // Linked exits look at interrupt_request (a remote debugger's session).
    bool interruptible_runs = false;
    // Blocks count the guest instructions they retire (retired_instructions). The portable
    // backend's blocks always do, at no cost worth a setting; x86-64 blocks add at each exit only
    // when asked, by the history a remote debugger runs backwards over and by a saved state.
    bool counting = false;
    // Blocks count how often each of their paths ran, and tell calls and returns
    // (translator/profiling.h). Blocks made without it hold nothing of it.
    bool profiling = false;
    // While watchpoints are set, blocks are made by the portable backend, whose accesses all go
    // through the access routines and which ends a block after an access that hit one.
    bool watching = false;
    // Entries after which a run block is hot and is made again as the start of a region
    // (x86-64 only, and never while profiling or watching); 0: no regions.
    uint32_t region_threshold = DEFAULT_REGION_THRESHOLD;
    // The x86-64 backend uses BMI2's shifts, which leave the flags alone, where the host has them.
    bool flag_free_shifts = host_has_flag_free_shifts();
};

class Translator {
public:
    Translator();
    ~Translator();

    // Allocates the cache and the buffer (once), zeroes the counts and empties everything. False
    // when the host cannot give the memory.
    [[nodiscard]] bool init();
    // Settings, counts, block limit and breakpoints as at start, and everything emptied: what a
    // test does before it runs.
    [[nodiscard]] bool reset();
    // New settings; what they change is emptied, and the buffer is mapped anew when its size or
    // kind changes. False when the host cannot give it.
    [[nodiscard]] bool configure(const TranslatorSettings& wanted);
    const TranslatorSettings& settings() const { return settings_; }
    // Drops every translation: records, links, cache and the buffer's contents.
    void empty();

    // The backend making blocks now: the chosen one, or the portable one while watching.
    Backend& backend() const { return *making_; }

    // The block at pc of that kind, translated first when there is none.
    BlockHandle block_at(uint32_t pc, BlockKind kind)
    {
        const BlockHandle block = cache.find(pc, kind);
        return block != NO_BLOCK ? block : translate(pc, kind);
    }
    // Translates the block at pc into the buffer (emptying a full buffer first), records it, links
    // the exits that wait for it and enters it in the cache.
    BlockHandle translate(uint32_t pc, BlockKind kind, bool region = false);
    // Whether run blocks made now count their entries, to become regions once hot.
    bool regions_on() const;
    // The run block at pc became hot: it is dropped, and a region made from pc takes its place.
    void make_region(uint32_t pc);
    // How often the run block or region at pc has been entered, as far as its count tells.
    uint32_t entries_at(uint32_t pc);
    // Drops the blocks made from any byte of the range, and undoes the jumps into them; every other
    // block stays translated and linked.
    void drop_range(uint32_t address, uint32_t bytes);
    // A run block bailed out at chain.bail_site: its jump there enters the checked block.
    void link_bail(BlockHandle run_block, uint32_t site, BlockHandle checked);

    // Whether a block that holds `instructions` instructions so far ends before the next one, at
    // pc (translation.h).
    bool block_ends_before(uint32_t pc, uint32_t instructions) const;

    BlockCache cache;
    CodeBuffer code;
    BlockRecords records;
    ChainState chain{};
    // Physical address -> the address as it was set.
    std::map<uint32_t, uint32_t> breakpoints;
    TranslatorCounts counts{};
    // The paths of blocks made while profiling; what they counted outlives them.
    PathTable paths;
    uint64_t block_limit = 0;  // 0: none
    uint64_t blocks_toward_limit = 0;
    // core_run stops once retired_instructions reaches this; 0: no limit.
    uint64_t instruction_limit = 0;
    // The most instructions one pass through any block made since the cache was emptied may
    // retire (a loop back to its start is a pass of its own): blocks run whole while this many fit
    // before the instruction limit.
    uint32_t longest_pass = 0;
    // Per counting run block: entries left before it is hot. Read and written by its code, at a
    // fixed distance from CpuContext. A slot is set when a block takes it, so the table has no
    // initialiser: the process-wide object would otherwise clear its 256 KiB at start-up, a page
    // fault for every 4 KiB.
    std::array<uint32_t, HEAT_SLOTS> heat;
    uint32_t heat_next = 0;

private:
    Backend& backend_for(TranslatorBackend choice) const;
    CodeMemory memory_needed() const;
    void make_room_for_block();
    void drop_block(BlockHandle block, bool for_region = false);
    void link_exit(const ExitRef& exit, BlockRecord& to);
    void unlink_exit(const ExitRef& exit);

    TranslatorSettings settings_;
    std::unique_ptr<Backend> portable_;
    std::unique_ptr<Backend> x64_;
    Backend* making_ = nullptr;
};

extern Translator translator;

}  // namespace talvo
