/*
 * Stores translated blocks by guest address and empties the cache again. Run blocks at even
 * Program RAM addresses go into a flat table, the rest into hash maps picked by kind.
 * block_cache_insert and the inline block_cache_find must split addresses alike, or a stored block
 * would not be found. The table exists only once block_cache_init has succeeded.
 */
#include "translator/block_cache.h"

#include <cstdio>
#include <cstdlib>

namespace talvo {

BlockCache block_cache;

bool block_cache_init()
{
    if (block_cache.program_ram == nullptr) {
        // calloc leaves the untouched part of the 32 MiB table unbacked by real memory.
        block_cache.program_ram = static_cast<BlockHandle*>(std::calloc(PROGRAM_RAM_BYTES / 2, sizeof(BlockHandle)));
        if (block_cache.program_ram == nullptr) {
            return false;
        }
    }
    block_cache_clear();
    return true;
}

void block_cache_clear()
{
    // Resets just the entries that were filled, so clearing need not walk the whole table.
    for (uint32_t index : block_cache.filled) {
        block_cache.program_ram[index] = NO_BLOCK;
    }
    block_cache.filled.clear();
    block_cache.elsewhere.clear();
    block_cache.steps.clear();
    block_cache.checked.clear();
}

void block_cache_insert(uint32_t pc, BlockKind kind, BlockHandle block)
{
    const uint32_t physical = physical_address(pc);
    if (kind != BlockKind::run) {
        (kind == BlockKind::step ? block_cache.steps : block_cache.checked)[physical] = block;
        return;
    }
    // Addresses below Program RAM wrap to a huge offset and fail the single range test. 0x8C010000
    // gives physical 0x0C010000, offset 0x10000 and entry 0x8000.
    const uint32_t offset = physical - PROGRAM_RAM_FIRST;
    if (offset < PROGRAM_RAM_BYTES && (offset & 1) == 0) {
        block_cache.program_ram[offset >> 1] = block;
        block_cache.filled.push_back(offset >> 1);
        return;
    }
    block_cache.elsewhere[physical] = block;
}

BlockHandle block_cache_find_elsewhere(uint32_t pc, BlockKind kind)
{
    const auto& map = kind == BlockKind::step      ? block_cache.steps
                      : kind == BlockKind::checked ? block_cache.checked
                                                   : block_cache.elsewhere;
    const auto found = map.find(physical_address(pc));
    return found == map.end() ? NO_BLOCK : found->second;
}

}  // namespace talvo
