/*
 * Maps a guest address and a block kind to the handle of the translated block. Run blocks at even
 * Program RAM addresses sit in a flat table, and the others in one of three hash maps chosen by
 * kind. insert, erase and the lookups must split addresses in the same way, or a block would be
 * stored where no lookup finds it. init has to succeed before the table is used, as its pointer is
 * null until then.
 */
#include "translator/block_cache.h"

#include <cstdlib>

namespace talvo {

namespace {

bool in_program_ram_table(uint32_t physical, BlockKind kind)
{
    // An address below the table wraps to a huge offset, so one comparison checks both bounds:
    // 0x0BFFFFFE gives 0xFFFFFFFE and is refused.
    const uint32_t offset = physical - PROGRAM_RAM_FIRST;
    return kind == BlockKind::run && offset < PROGRAM_RAM_BYTES && (offset & 1) == 0;
}

}  // namespace

bool BlockCache::init()
{
    // A later call keeps the table and only empties it. In a new table the zero bytes from calloc
    // already read as NO_BLOCK.
    if (program_ram == nullptr) {
        // calloc leaves the untouched part of the 32 MiB table unbacked by real memory.
        program_ram = static_cast<BlockHandle*>(std::calloc(PROGRAM_RAM_BYTES / 2, sizeof(BlockHandle)));
        if (program_ram == nullptr) {
            return false;
        }
    }
    clear();
    return true;
}

void BlockCache::clear()
{
    // Resets just the entries that were filled, not all 8,388,608 of them. An index may be listed
    // twice, which does no harm.
    for (uint32_t index : filled_) {
        program_ram[index] = NO_BLOCK;
    }
    filled_.clear();
    elsewhere_.clear();
    steps_.clear();
    checked_.clear();
}

std::unordered_map<uint32_t, BlockHandle>& BlockCache::map_of(BlockKind kind)
{
    return kind == BlockKind::step ? steps_ : kind == BlockKind::checked ? checked_ : elsewhere_;
}

void BlockCache::insert(uint32_t pc, BlockKind kind, BlockHandle block)
{
    const uint32_t physical = physical_address(pc);
    if (in_program_ram_table(physical, kind)) {
        // One entry per halfword: pc 0x8C010000 becomes physical 0x0C010000, offset 0x10000 and
        // index 0x8000.
        const uint32_t index = (physical - PROGRAM_RAM_FIRST) >> 1;
        program_ram[index] = block;
        filled_.push_back(index);
        return;
    }
    map_of(kind)[physical] = block;
}

// The table's entry stays listed in filled_: clearing it once more costs nothing.
void BlockCache::erase(uint32_t pc, BlockKind kind, BlockHandle block)
{
    const uint32_t physical = physical_address(pc);
    if (in_program_ram_table(physical, kind)) {
        BlockHandle& entry = program_ram[(physical - PROGRAM_RAM_FIRST) >> 1];
        if (entry == block) {
            entry = NO_BLOCK;
        }
        return;
    }
    auto& map = map_of(kind);
    const auto found = map.find(physical);
    if (found != map.end() && found->second == block) {
        map.erase(found);
    }
}

BlockHandle BlockCache::find_elsewhere(uint32_t pc, BlockKind kind) const
{
    const auto& map = kind == BlockKind::step ? steps_ : kind == BlockKind::checked ? checked_ : elsewhere_;
    const auto found = map.find(physical_address(pc));
    return found == map.end() ? NO_BLOCK : found->second;
}

}  // namespace talvo
