#pragma once
// The Dynamic Interpreter: guest code translated block by block into host code, cached by guest
// address and run from the cache.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/stop_reason.h"

namespace talvo {

enum class TranslatorBackend {
    x86_64,    // host code emitted with Xbyak (x86-64 hosts only)
    portable,  // a block is a list of routine calls; runs on every host
};

// Allocates the BlockCache and the CodeBuffer (once) and empties them; the last steps of
// core_init. False when the host cannot give the memory.
[[nodiscard]] bool translator_init();
// Every setting, the counts, the block limit and the breakpoints back to how they start, and
// every translation dropped: one call for a test to start afresh.
[[nodiscard]] bool translator_reset();
// Chooses the backend for blocks translated from now on. The default is x86_64 where the host
// is x86-64, portable elsewhere (where asking for x86_64 keeps portable). Changing it empties the
// cache, and maps the buffer anew when the new backend needs another kind of memory: false when
// the host cannot give it (translator_init must then succeed before anything runs).
bool set_translator_backend(TranslatorBackend backend);
TranslatorBackend translator_backend();

// Runs blocks until stop_flag is set (returning the reason its setter gave), the block limit is
// reached, interrupt_request is seen (before the next block, once runs are interruptible;
// otherwise when a chain of linked blocks comes back), or a key-up of X is seen at a message check
// (every 1,000,000 blocks), and says which. The flag and the request stay set for the caller to
// clear.
StopReason core_run();
// Whether linked blocks look at interrupt_request at every exit. That costs some speed, so only a
// remote debugger's session asks for it. Changing it empties the cache.
void set_interruptible_runs(bool interruptible);

// Runs the block at PC, translating a one-instruction block first if there is none. Returns 0.
uint32_t core_step();
// The instructions core_step would retire now: two for a delayed branch that runs its slot, none
// for an illegal opcode (or code outside storage), one otherwise.
uint32_t instructions_in_next_step();

// Whether translated blocks count the guest instructions they retire (retired_instructions,
// cpu/cpu_context.h). Off, only the portable backend's blocks do. Changing it empties the cache.
// It stays on while profiling (translator/profiling.h).
void set_instruction_counting(bool counting);
bool instruction_counting();
// core_run returns instruction_limit once retired_instructions has reached `count` (0: no limit):
// it runs whole blocks while they certainly fit and then single instructions, so it stops on the
// count exactly, or one past it where the last instruction was a delayed branch with its slot.
// Needs counting on. Stays set until changed.
void set_instruction_limit(uint64_t count);
// Runs until the retired count reaches `count` or something else stops the run first, and says
// which (instruction_limit when the count was reached); the instruction limit is none after it.
StopReason run_to_instruction(uint64_t count);

// After this many blocks core_run returns block_limit; 0 means no limit. Setting a
// limit starts its count afresh.
void set_block_limit(uint64_t blocks);
bool block_limit_reached();

// For tests and benchmarks: the CodeBuffer's size in bytes (8 MiB by default; rounded up to whole
// pages, at least CODE_BUFFER_MIN_SIZE). Changing it empties the cache.
constexpr size_t CODE_BUFFER_DEFAULT_SIZE = 8u << 20;
constexpr size_t CODE_BUFFER_MIN_SIZE = 4096;
bool set_code_buffer_size(size_t bytes);  // false when the host cannot give the new buffer

// For tests: blocks hold at most this many instructions (a branch's delay slot aside), so that
// every way out of a block runs from every point of it; 0, the default, means no cap. Changing it
// empties the cache.
void set_block_instruction_limit(uint32_t instructions);
// Entries after which a run block of the x86-64 backend that ends in a branch back becomes the
// start of a region compiled with the blocks that follow it; 0: no regions. At 1, which tests
// set, every run block starts a region at its first entry, so that every region is made.
void set_region_threshold(uint32_t entries);
// Whether the host has BMI2's shifts, which leave the flags alone; the x86-64 backend uses them
// where it does. For tests: off, it emits the code for hosts without them.
bool host_has_flag_free_shifts();
void set_flag_free_shifts(bool use);

// The shortcuts of the x86-64 backend (translator/shortcuts.inc).
enum class Shortcut : uint8_t {
#define SHORTCUT(name, description) name,
#include "translator/shortcuts.inc"
#undef SHORTCUT
};
constexpr int SHORTCUT_COUNT = 0
#define SHORTCUT(name, description) +1
#include "translator/shortcuts.inc"
#undef SHORTCUT
    ;
const char* shortcut_name(Shortcut shortcut);

// For tests and benchmarks: what the translator has done since translator_init.
struct TranslatorCounts {
    uint64_t blocks_translated;
    uint64_t buffer_flushes;  // times a full CodeBuffer was emptied to go on
    uint64_t exits_linked;    // block exits pointed straight at their successor's translation
    uint64_t registers_cached;  // guest registers kept in host registers, summed over the blocks
    uint64_t checked_blocks;    // blocks made again with every access checked, for a failed entry check
    uint64_t blocks_dropped;    // blocks dropped one by one, for a debugger's write or breakpoint
    uint64_t regions_made;      // hot blocks made again as the start of a region
    std::array<uint64_t, SHORTCUT_COUNT> shortcuts;  // times each was emitted
};
TranslatorCounts translator_counts();
// Whether a block that core_run would enter is cached for this guest address.
bool block_cached(uint32_t pc);
// How many exits of blocks jump straight into that block (0 when there is none).
uint32_t links_into_block(uint32_t pc);

// Drops the blocks made from any byte of [address, address + bytes), in any mirror, and undoes the
// jumps into them; every other block stays translated and linked.
void drop_translations_in(uint32_t address, uint32_t bytes);

}  // namespace talvo
