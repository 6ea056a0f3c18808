#pragma once
// What linked blocks read between each other: translated code jumps from one block straight into
// the next without coming back to core_run, so the run loop hands it, for each entry, how many
// more blocks it may run before core_run must see the count (a message check, the block limit),
// and where to find the cache. A linked exit also returns to core_run when the stop flag is set,
// so that it is seen between any two blocks.
#include <array>
#include <cstdint>

#include "translator/block_cache.h"

namespace talvo {

constexpr uint64_t CHAIN_RAN_OUT = UINT64_MAX;

// A guess at where an indirect exit goes: a guest address, exact to the mirror, and the block the
// Program RAM table held for it when the guess was made (NO_BLOCK: none).
struct Prediction {
    uint32_t guest;
    BlockHandle block;
};

constexpr uint32_t INDIRECT_SITES = 4096;

// What translated code guesses the next block by: each indirect exit of JMP, BRAF, JSR, BSRF and
// RTE has a site of its own, holding the target it last went to. A guess that fails only sends
// the exit to the lookup. The blocks named go stale when any translation is dropped: forget()
// makes every guess fail then.
struct Predictions {
    std::array<Prediction, INDIRECT_SITES> sites;
    uint32_t sites_used;  // given to exits since the CodeBuffer was last emptied

    void forget()
    {
        for (uint32_t k = 0; k < sites_used; k++) {
            sites[k] = {0, NO_BLOCK};
        }
    }
    // The block was dropped to make a region in its place: a site that kept it would go on
    // entering its code, which nothing else enters any more, and never the region. The site looks
    // its target up again the next time, and keeps the region.
    void forget_block(BlockHandle block)
    {
        for (uint32_t k = 0; k < sites_used; k++) {
            if (sites[k].block == block) {
                sites[k] = {0, NO_BLOCK};
            }
        }
    }
    // The CodeBuffer was emptied: the sites go with the exits they were given to.
    void forget_sites()
    {
        forget();
        sites_used = 0;
    }
};

// The translator owns the one ChainState (translator_object.h).
struct ChainState {
    // Linked jumps left in this entry; a linked exit takes one before jumping, and returns to
    // core_run instead when there was none, leaving CHAIN_RAN_OUT.
    uint64_t blocks_left;
    // For the cache lookup of indirect branches in translated code.
    const BlockHandle* program_ram;
    const uint8_t* code;  // the CodeBuffer as it is run
    // A block whose entry check found its checked accesses out of bounds returns at once, not
    // counted, leaving here where in the CodeBuffer its jump to a checked block is to be written
    // (0 when none). core_run makes that block and points the jump at it.
    uint32_t bail_site;
    // Where a JMP, JSR, BRAF or BSRF keeps its target while its delay slot runs.
    uint32_t branch_target;
    // The host stack pointer in the frame of the block core_run entered (x64/compiler.h): calls
    // that return by the host's return lie below it.
    uint64_t frame_stack;
    Predictions predictions;
    // A run block found itself hot at its entry and returned at once, having run nothing and
    // not counted: core_run makes the region for pc.
    uint32_t hot;
};

}  // namespace talvo
