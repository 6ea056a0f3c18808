// The run loop, core_step, and the translation of one block into the CodeBuffer.
#include "cpu/cpu_context.h"
#include "memory/memory_access.h"
#include "platform/platform.h"
#include "base/run_flags.h"
#include "base/stop_reason.h"
#include "memory/watchpoints.h"
#include "translator/block_cache.h"
#include "translator/breakpoints.h"
#include "translator/chain.h"
#include "translator/code_buffer.h"
#include "translator/translation.h"
#include "translator/translator.h"

namespace talvo {

namespace {

#if TALVO_X86_64
const Backend* chosen_backend = &x64_backend;
#else
const Backend* chosen_backend = &portable_backend;
#endif
// The backend making blocks now: the chosen one, or the portable one while watchpoints are set.
const Backend* backend = chosen_backend;

constexpr uint32_t PUMP_INTERVAL = 1000000;  // blocks between two looks at the window's key-ups

size_t code_buffer_size = CODE_BUFFER_DEFAULT_SIZE;
TranslatorCounts counts{};
uint64_t block_limit = 0;
uint64_t blocks_toward_limit = 0;
uint32_t block_instruction_limit = 0;
bool interruptible_runs = false;

// Links are undone first, while the code they live in is still there.
void forget_links()
{
    if (backend->emptied != nullptr) {
        backend->emptied();
    }
}

void empty_translations()
{
    forget_links();
    block_cache_clear();
    code_buffer_reset();
}

// A full buffer is emptied between blocks, when no block is running, and the run goes on.
void make_room_for_block()
{
    if (code_buffer_room() < BLOCK_START_ROOM) {
        empty_translations();
        counts.buffer_flushes++;
    }
}

}  // namespace

bool block_ends_before(uint32_t pc, uint32_t instructions)
{
    return (block_instruction_limit != 0 && instructions >= block_instruction_limit) || stops_before(pc);
}

bool runs_are_interruptible() { return interruptible_runs; }

void set_interruptible_runs(bool interruptible)
{
    if (interruptible == interruptible_runs) {
        return;
    }
    interruptible_runs = interruptible;
    if (code_buffer.base != nullptr) {
        empty_translations();
    }
}

void set_block_instruction_limit(uint32_t instructions)
{
    block_instruction_limit = instructions;
    if (code_buffer.base != nullptr) {
        empty_translations();
    }
}

// The backend translates from pc up to the first block-ending instruction, its delay slot
// included (a step block: one instruction, with its slot). Before each further instruction the
// room is checked; when it runs short the block ends early there, with pc exact, and the next
// block starts at that instruction.
BlockHandle translate_block(uint32_t pc, BlockKind kind)
{
    make_room_for_block();
    // The pages first: code written to a page not yet given costs a fault for each view of it.
    code_buffer_populate(code_buffer.cursor + BLOCK_START_ROOM);
    if (code_buffer.cursor == 0 && backend->started != nullptr) {
        backend->started();
    }
    code_buffer_align(BLOCK_ALIGNMENT);
    code_buffer_populate(code_buffer.cursor + BLOCK_START_ROOM);
    const size_t start = code_buffer.cursor;
    {
        const WatchPause fetches_are_not_loads;
        backend->translate(pc, kind);
    }
    const BlockHandle block = static_cast<BlockHandle>(start + 1);
    block_cache_insert(pc, kind, block);
    if (backend->added != nullptr) {
        backend->added(pc, kind, block);
    }
    counts.blocks_translated++;
    counts.checked_blocks += kind == BlockKind::checked ? 1 : 0;
    return block;
}

namespace {

BlockHandle block_at_pc(BlockKind kind)
{
    const BlockHandle block = block_cache_find(cpu.pc, kind);
    return block != NO_BLOCK ? block : translate_block(cpu.pc, kind);
}

// Host code runs from the executable view; a portable block is read as data.
void enter_block(BlockHandle block)
{
    const size_t offset = block - 1;
    if (backend->enter == nullptr) {
        reinterpret_cast<void (*)()>(const_cast<uint8_t*>(code_buffer.exec + offset))();
    } else {
        backend->enter(code_buffer.base + offset);
    }
}

// A block that bailed out at its entry ran nothing and was not counted; pc is still its start.
// The checked block made for it is entered from then on through the bail site, unless making it
// emptied the buffer, the bailing block with it. Returns the checked block.
BlockHandle take_bail()
{
    const uint32_t site = chain_state.bail_site;
    chain_state.bail_site = 0;
    const uint64_t flushes = counts.buffer_flushes;
    const BlockHandle checked = block_at_pc(BlockKind::checked);
    if (counts.buffer_flushes == flushes && backend->bailed != nullptr) {
        backend->bailed(site, checked);
    }
    return checked;
}

// Host code needs an executable view; the portable backend's blocks are read as data.
CodeMemory code_memory_needed() { return chosen_backend->enter == nullptr ? CodeMemory::host_code : CodeMemory::data; }

}  // namespace

bool translator_init()
{
    counts = TranslatorCounts{};
    if (code_buffer.base != nullptr) {
        forget_links();
    }
    return block_cache_init() && code_buffer_allocate(code_buffer_size, code_memory_needed());
}

bool set_translator_backend(TranslatorBackend choice)
{
    if (code_buffer.base != nullptr) {
        forget_links();
    }
#if TALVO_X86_64
    chosen_backend = choice == TranslatorBackend::x86_64 ? &x64_backend : &portable_backend;
#else
    (void)choice;
    chosen_backend = &portable_backend;
#endif
    backend = watchpoints_set() ? &portable_backend : chosen_backend;
    if (code_buffer.base == nullptr) {
        return true;
    }
    empty_translations();
    return code_buffer_allocate(code_buffer_size, code_memory_needed());
}

TranslatorBackend translator_backend()
{
    return chosen_backend == &portable_backend ? TranslatorBackend::portable : TranslatorBackend::x86_64;
}

void drop_translations()
{
    if (code_buffer.base != nullptr) {
        empty_translations();
    }
}

// The portable backend's blocks are data, so they live in either kind of buffer: the buffer
// stays as it is.
void use_watch_backend(bool watching)
{
    drop_translations();
    backend = watching ? &portable_backend : chosen_backend;
}

bool set_code_buffer_size(size_t bytes)
{
    code_buffer_size = bytes < CODE_BUFFER_MIN_SIZE ? CODE_BUFFER_MIN_SIZE : bytes;
    if (code_buffer.base != nullptr) {
        forget_links();
        block_cache_clear();
        return code_buffer_allocate(code_buffer_size, code_memory_needed());
    }
    return true;
}

void set_block_limit(uint64_t blocks)
{
    block_limit = blocks;
    blocks_toward_limit = 0;
}

bool block_limit_reached() { return block_limit != 0 && blocks_toward_limit >= block_limit; }

TranslatorCounts translator_counts() { return counts; }

void count_exit_linked() { counts.exits_linked++; }

void count_registers_cached(int registers) { counts.registers_cached += static_cast<uint64_t>(registers); }

void count_shortcut(Shortcut shortcut) { counts.shortcuts[static_cast<size_t>(shortcut)]++; }

const char* shortcut_name(Shortcut shortcut)
{
    static constexpr const char* names[SHORTCUT_COUNT] = {
#define SHORTCUT(name, description) #name,
#include "translator/shortcuts.inc"
#undef SHORTCUT
    };
    return names[static_cast<size_t>(shortcut)];
}

bool block_cached(uint32_t pc) { return block_cache_find(pc, BlockKind::run) != NO_BLOCK; }

StopReason core_run()
{
    if (stop_flag != 0) {
        return StopReason::stop_flag;
    }
    if (block_limit_reached()) {
        return StopReason::block_limit;
    }
    chain_state.program_ram = block_cache.program_ram;
    chain_state.code = code_buffer.exec;
    // Going on from a breakpoint: its instruction runs first, as a step, so that no run block
    // ever starts at a breakpoint (a linked jump would run past it).
    if (stops_before(cpu.pc)) {
        core_step();
        if (stop_flag != 0) {
            return StopReason::stop_flag;
        }
    }
    uint32_t blocks_to_message_check = PUMP_INTERVAL;
    for (;;) {
        if (stops_before(cpu.pc)) {
            return StopReason::breakpoint;
        }
        if (interrupt_request.load(std::memory_order_relaxed) != 0) {
            return StopReason::interrupted;
        }
        // Linked blocks run on from one to the next without coming back here, at most up to the
        // next message check or the block limit, and never past a set stop flag or interrupt
        // request; what follows
        // then counts them as if each had come back.
        uint64_t chain = blocks_to_message_check;
        if (block_limit != 0 && block_limit - blocks_toward_limit < chain) {
            chain = block_limit - blocks_toward_limit;
        }
        const BlockHandle block = block_at_pc(BlockKind::run);
        chain_state.blocks_left = chain - 1;
        enter_block(block);
        if (chain_state.bail_site != 0) {
            // The checked block runs at once, counted as the block that bailed: were the run block
            // looked up again, a buffer emptied to make the checked one would make both again, and
            // again.
            const BlockHandle checked = take_bail();
            chain_state.blocks_left -= 1;
            enter_block(checked);
        }
        // A linked exit that found no jump left took the count below 0.
        const uint64_t left = chain_state.blocks_left == CHAIN_RAN_OUT ? 0 : chain_state.blocks_left;
        const uint64_t ran = chain - left;
        blocks_to_message_check -= static_cast<uint32_t>(ran);
        if (blocks_to_message_check == 0) {
            blocks_to_message_check = PUMP_INTERVAL;
            if (key_x_released()) {
                return StopReason::key_x;
            }
        }
        if (stop_flag != 0) {
            return StopReason::stop_flag;
        }
        if (block_limit != 0 && (blocks_toward_limit += ran) >= block_limit) {
            return StopReason::block_limit;
        }
    }
}

uint32_t core_step()
{
    enter_block(block_at_pc(BlockKind::step));
    return 0;
}

}  // namespace talvo
