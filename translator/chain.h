#pragma once
// What linked blocks read between each other: translated code jumps from one block straight into
// the next without coming back to core_run, so the run loop hands it, for each entry, how many
// more blocks it may run before core_run must see the count (a message check, the block limit),
// and where to find the cache. A linked exit also returns to core_run when the stop flag is set,
// so that it is seen between any two blocks.
#include <cstdint>

#include "translator/block_cache.h"

namespace talvo {

constexpr uint64_t CHAIN_RAN_OUT = UINT64_MAX;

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
    // A run block found itself hot at its entry and returned at once, having run nothing and
    // not counted: core_run makes the region for pc.
    uint32_t hot;
};

}  // namespace talvo
