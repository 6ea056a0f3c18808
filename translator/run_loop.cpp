// The run loop, core_step, and the translation of one block into the CodeBuffer.
#include "cpu/cpu_context.h"
#include "memory/memory_access.h"
#include "platform/platform.h"
#include "shell/run_flags.h"
#include "translator/block_cache.h"
#include "translator/code_buffer.h"
#include "translator/translation.h"
#include "translator/translator.h"

#if TALVO_X86_64
const BlockEmitter* block_emitter = &x64_block_emitter;
#else
const BlockEmitter* block_emitter = &portable_block_emitter;
#endif

namespace {

constexpr uint32_t PUMP_INTERVAL = 1000000;  // blocks between two looks at the window's key-ups

size_t code_buffer_size = CODE_BUFFER_DEFAULT_SIZE;
TranslatorCounts counts{};
uint64_t block_limit = 0;
uint64_t blocks_toward_limit = 0;

void empty_translations()
{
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

// Translates from pc up to the first block-ending instruction (a step block: one instruction).
// Before each further instruction the room is checked; when it runs short the block ends early
// there, with pc exact, and the next block starts at that instruction.
BlockHandle translate_block(uint32_t pc, BlockKind kind)
{
    make_room_for_block();
    code_buffer_align(BLOCK_ALIGNMENT);
    const size_t start = code_buffer.cursor;
    block_emitter->open_block();
    translate_pc = pc;
    block_continue = 1;
    for (;;) {
        emit_instruction(read16(translate_pc));
        translate_pc += 2;
        if (block_continue == 0) {
            break;
        }
        if (kind == BlockKind::step || code_buffer_room() < BLOCK_INSTRUCTION_ROOM) {
            end_block();
            break;
        }
    }
    const BlockHandle block = static_cast<BlockHandle>(start + 1);
    block_cache_insert(pc, kind, block);
    counts.blocks_translated++;
    return block;
}

namespace {

const uint8_t* block_at_pc(BlockKind kind)
{
    BlockHandle block = block_cache_find(cpu.pc, kind);
    if (block == NO_BLOCK) {
        block = translate_block(cpu.pc, kind);
    }
    return code_buffer.base + (block - 1);
}

void enter_block(const uint8_t* block)
{
    if (block_emitter->enter == nullptr) {
        reinterpret_cast<void (*)()>(const_cast<uint8_t*>(block))();
    } else {
        block_emitter->enter(block);
    }
}

// Key-ups of the emulator window: X ends the process, every other key is dropped.
void check_messages()
{
    if (platform == nullptr) {
        return;
    }
    uint32_t key = 0;
    while (platform->next_key_up(&key)) {
        if (key == KEY_X) {
            end_process(0);
        }
    }
}

}  // namespace

void translator_init()
{
    block_cache_init();
    code_buffer_allocate(code_buffer_size);
    counts = TranslatorCounts{};
}

void set_translator_backend(TranslatorBackend backend)
{
#if TALVO_X86_64
    block_emitter = backend == TranslatorBackend::x86_64 ? &x64_block_emitter : &portable_block_emitter;
#else
    (void)backend;
    block_emitter = &portable_block_emitter;
#endif
    if (code_buffer.base != nullptr) {
        empty_translations();
    }
}

TranslatorBackend translator_backend()
{
    return block_emitter == &portable_block_emitter ? TranslatorBackend::portable : TranslatorBackend::x86_64;
}

void set_code_buffer_size(size_t bytes)
{
    code_buffer_size = bytes < CODE_BUFFER_MIN_SIZE ? CODE_BUFFER_MIN_SIZE : bytes;
    if (code_buffer.base != nullptr) {
        block_cache_clear();
        code_buffer_allocate(code_buffer_size);
    }
}

void set_block_limit(uint64_t blocks)
{
    block_limit = blocks;
    blocks_toward_limit = 0;
}

bool block_limit_reached() { return block_limit != 0 && blocks_toward_limit >= block_limit; }

TranslatorCounts translator_counts() { return counts; }

bool block_cached(uint32_t pc) { return block_cache_find(pc, BlockKind::run) != NO_BLOCK; }

void core_run()
{
    if (stop_flag != 0 || block_limit_reached()) {
        return;
    }
    uint32_t blocks_to_message_check = PUMP_INTERVAL;
    for (;;) {
        enter_block(block_at_pc(BlockKind::run));
        if (--blocks_to_message_check == 0) {
            blocks_to_message_check = PUMP_INTERVAL;
            check_messages();
        }
        if (stop_flag != 0) {
            return;
        }
        if (block_limit != 0 && ++blocks_toward_limit >= block_limit) {
            return;
        }
    }
}

uint32_t core_step()
{
    enter_block(block_at_pc(BlockKind::step));
    return 0;
}
