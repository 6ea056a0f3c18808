#pragma once
// What the translator keeps of each block it has made: the guest bytes it came from, its host
// code, its exits and the links made into it, so that one block can be dropped, and the jumps into
// it undone, while every other block stays translated and linked.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "translator/block_cache.h"

namespace talvo {

// A block exit whose successor is known when the block is made, as offsets in the CodeBuffer.
// While unlinked, the guard jumps to the exit's return to core_run; linked, it falls through into
// the checks and the jump into the successor.
struct ExitSite {
    uint32_t guard;   // the guard's jmp rel32
    uint32_t jump;    // the jmp rel32 into the successor's body
    uint32_t leave;   // the exit's return to core_run
    uint32_t target;  // the successor's physical address
    BlockHandle linked_to = NO_BLOCK;  // the block it jumps into now
};

// An exit of a block: the block and the exit's place in its record.
struct ExitRef {
    BlockHandle from;
    uint32_t index;
};

// Guest bytes a translation was made from, beyond the stretch from its pc.
struct GuestRange {
    uint32_t address;
    uint32_t bytes;
};

constexpr uint32_t NO_HEAT_SLOT = UINT32_MAX;

struct BlockRecord {
    uint32_t pc = 0;  // where it starts, as first entered
    BlockKind kind = BlockKind::run;
    BlockHandle block = NO_BLOCK;
    uint32_t host_bytes = 0;
    // The guest bytes it was made from, from pc: its instructions, a delay slot included.
    uint32_t guest_bytes = 0;
    // A region: the other blocks it joins, each its stretch of guest bytes.
    bool region = false;
    std::vector<GuestRange> more_ranges;
    // A run block that counts its entries: its slot in the translator's heat table.
    uint32_t heat_slot = NO_HEAT_SLOT;
    std::vector<ExitSite> exits;
    std::vector<ExitRef> links_in;        // exits of other blocks (or its own) linked into it
    // A run block whose entry check failed jumps from its bail site into its checked block.
    uint32_t bail_site = 0;
    BlockHandle bails_to = NO_BLOCK;
    std::vector<BlockHandle> bails_in;  // for a checked block: the run blocks that bail into it
};

// The address a block's bytes are filed under: the physical address, with a row that mirrors its
// storage folded onto the first copy, so that a write through any mirror finds the block.
uint32_t code_address(uint32_t address);

class BlockRecords {
public:
    BlockRecord& add(BlockRecord record);
    BlockRecord* find(BlockHandle block);
    // The blocks made from any byte of [address, address + bytes), in any mirror.
    std::vector<BlockHandle> overlapping(uint32_t address, uint32_t bytes) const;
    void remove(BlockHandle block);
    void clear();
    size_t size() const { return records_.size(); }
    template <typename Visit>
    void for_each(Visit visit) const
    {
        for (const auto& [block, record] : records_) {
            visit(record);
        }
    }

    // Exits waiting for their successor to be made, by the successor's physical address.
    std::unordered_map<uint32_t, std::vector<ExitRef>> waiting;

private:
    struct CodeSpan {
        uint32_t first;  // code_address of the first byte
        uint32_t bytes;
    };
    // The spans of [address, address + bytes), into `spans` (emptied first).
    static void spans_of(uint32_t address, uint32_t bytes, std::vector<CodeSpan>* spans);
    // The spans of all the record's guest bytes, into `spans` (emptied first).
    static void spans_of(const BlockRecord& record, std::vector<CodeSpan>* spans);
    std::vector<CodeSpan> scratch_;  // add's and remove's spans, kept for what it has allocated
    std::unordered_map<BlockHandle, BlockRecord> records_;
    // Code pages (code_address / CODE_PAGE) -> the blocks with bytes there.
    std::unordered_map<uint32_t, std::vector<BlockHandle>> pages_;
};

}  // namespace talvo
