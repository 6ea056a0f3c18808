// The run loop and core_step.
#include "base/run_flags.h"
#include "base/stop_reason.h"
#include "cpu/cpu_context.h"
#include "platform/platform.h"
#include "translator/breakpoints.h"
#include "translator/translation.h"
#include "translator/translator_object.h"

namespace talvo {

namespace {

constexpr uint32_t PUMP_INTERVAL = 1000000;  // blocks between two looks at the window's key-ups

// Host code runs from the executable view; a portable block is read as data. The backend is
// looked at once per run: it cannot change while blocks run.
class BlockEntry {
public:
    BlockEntry()
        : run_data_(translator.backend().data_block_run()), profiling_(translator.settings().profiling)
    {
    }
    void operator()(BlockHandle block) const
    {
        const size_t offset = block - 1;
        if (run_data_ == nullptr) {
            reinterpret_cast<void (*)()>(const_cast<uint8_t*>(translator.code.exec + offset))();
        } else {
            run_data_(translator.code.base + offset);
        }
        // A way out whose path is known only now that it ran (translator/path_table.h).
        if (profiling_ && pending_path.first != NO_PATH) {
            translator.paths.settle_pending();
        }
    }

private:
    Backend::DataBlockRun run_data_;
    bool profiling_;
};

// A block that bailed out at its entry ran nothing and was not counted; pc is still its start.
// The checked block made for it is entered from then on through the bail site, unless making it
// emptied the buffer, the bailing block with it. Returns the checked block.
BlockHandle take_bail(BlockHandle bailing)
{
    const uint32_t site = translator.chain.bail_site;
    translator.chain.bail_site = 0;
    const uint64_t flushes = translator.counts.buffer_flushes;
    const BlockHandle checked = translator.block_at(cpu.pc, BlockKind::checked);
    if (translator.counts.buffer_flushes == flushes) {
        translator.link_bail(bailing, site, checked);
    }
    return checked;
}

// Enters the block and the blocks linked after it, at most `blocks` of them, and returns how many
// ran.
uint64_t run_chain(BlockHandle block, uint64_t blocks, const BlockEntry& enter_block)
{
    ChainState& chain = translator.chain;
    chain.blocks_left = blocks - 1;
    enter_block(block);
    if (chain.hot != 0) {
        // The block ran nothing: core_run looks pc up again and finds the region.
        chain.hot = 0;
        translator.make_region(cpu.pc);
    } else if (chain.bail_site != 0) {
        // The checked block runs at once, counted as the block that bailed: were the run block
        // looked up again, a buffer emptied to make the checked one would make both again, and
        // again.
        const BlockHandle checked = take_bail(block);
        chain.blocks_left -= 1;
        enter_block(checked);
    }
    // A linked exit that found no jump left took the count below 0.
    const uint64_t left = chain.blocks_left == CHAIN_RAN_OUT ? 0 : chain.blocks_left;
    return blocks - left;
}

}  // namespace

StopReason core_run()
{
    if (stop_flag != 0) {
        return stop_reason();
    }
    if (block_limit_reached()) {
        return StopReason::block_limit;
    }
    ChainState& chain = translator.chain;
    chain.program_ram = translator.cache.program_ram;
    chain.code = translator.code.exec;
    // Going on from a breakpoint: its instruction runs first, as a step, so that no run block
    // ever starts at a breakpoint (a linked jump would run past it).
    if (stops_before(cpu.pc)) {
        core_step();
        if (stop_flag != 0) {
            return stop_reason();
        }
    }
    const BlockEntry enter_block;
    uint32_t blocks_to_message_check = PUMP_INTERVAL;
    const uint64_t instruction_limit = translator.instruction_limit;
    for (;;) {
        if (instruction_limit != 0 && retired_instructions >= instruction_limit) {
            return StopReason::instruction_limit;
        }
        if (stops_before(cpu.pc)) {
            return StopReason::breakpoint;
        }
        if (interrupt_request.load(std::memory_order_relaxed) != 0) {
            return StopReason::interrupted;
        }
        // Linked blocks run on from one to the next without coming back here, at most up to the
        // next message check or the block limit, and never past a set stop flag or interrupt
        // request; what follows then counts them as if each had come back.
        uint64_t blocks = blocks_to_message_check;
        const uint64_t limit = translator.block_limit;
        if (limit != 0 && limit - translator.blocks_toward_limit < blocks) {
            blocks = limit - translator.blocks_toward_limit;
        }
        const BlockHandle block = translator.block_at(cpu.pc, BlockKind::run);
        uint64_t ran = 0;
        if (instruction_limit != 0 && (instruction_limit - retired_instructions) / translator.longest_pass < blocks) {
            blocks = (instruction_limit - retired_instructions) / translator.longest_pass;
        }
        if (blocks == 0) {
            // Not even one more pass through a block surely fits: one instruction at a time.
            core_step();
            ran = 1;
        } else {
            ran = run_chain(block, blocks, enter_block);
        }
        blocks_to_message_check -= static_cast<uint32_t>(ran);
        if (blocks_to_message_check == 0) {
            blocks_to_message_check = PUMP_INTERVAL;
            if (key_x_released()) {
                return StopReason::key_x;
            }
        }
        if (stop_flag != 0) {
            return stop_reason();
        }
        if (limit != 0 && (translator.blocks_toward_limit += ran) >= limit) {
            return StopReason::block_limit;
        }
    }
}

uint32_t core_step()
{
    const BlockHandle block = translator.block_at(cpu.pc, BlockKind::step);
    BlockEntry{}(block);
    return 0;
}

}  // namespace talvo
