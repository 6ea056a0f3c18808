#pragma once
// The BlockCache: guest address -> translated block. Keyed by the physical address (the top three
// bits of the guest address dropped), so all eight mirrors share a block. One entry per halfword
// covers all of Program RAM, where guest code normally lives; every other address (Flash, ROM,
// "stack", odd addresses, any other row) goes to a hash map, so code runs with the same block
// semantics wherever it is. core_step's one-instruction blocks are kept apart from core_run's
// blocks, so that a step never runs more than one instruction.
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace talvo {

// A block is named by its offset in the CodeBuffer plus one; 0 means "not translated".
using BlockHandle = uint32_t;
constexpr BlockHandle NO_BLOCK = 0;

enum class BlockKind : uint8_t {
    run,      // core_run's blocks: up to the first block-ending instruction
    step,     // core_step's blocks: one instruction
    checked,  // a run block made again with every memory access checked where it is made, for
              // when the run block's entry finds the accesses it checks there out of bounds
};

constexpr uint32_t PROGRAM_RAM_FIRST = 0x0C000000;
constexpr uint32_t PROGRAM_RAM_BYTES = 0x01000000;

inline uint32_t physical_address(uint32_t pc) { return pc & 0x1FFFFFFF; }

class BlockCache {
public:
    // Allocates the table (once) and empties the cache; false when the host cannot give it.
    [[nodiscard]] bool init();
    void clear();
    void insert(uint32_t pc, BlockKind kind, BlockHandle block);
    // Forgets the block at pc when it is still the one cached there.
    void erase(uint32_t pc, BlockKind kind, BlockHandle block);

    BlockHandle find(uint32_t pc, BlockKind kind) const
    {
        const uint32_t offset = physical_address(pc) - PROGRAM_RAM_FIRST;
        if (kind == BlockKind::run && offset < PROGRAM_RAM_BYTES && (offset & 1) == 0) {
            return program_ram[offset >> 1];
        }
        return find_elsewhere(pc, kind);
    }

    // Translated code reads the table to look up an indirect branch's target.
    BlockHandle* program_ram = nullptr;  // PROGRAM_RAM_BYTES / 2 entries

private:
    BlockHandle find_elsewhere(uint32_t pc, BlockKind kind) const;
    std::unordered_map<uint32_t, BlockHandle>& map_of(BlockKind kind);

    std::vector<uint32_t> filled_;  // indices of program_ram entries in use, for clearing
    std::unordered_map<uint32_t, BlockHandle> elsewhere_;  // run blocks outside the table
    std::unordered_map<uint32_t, BlockHandle> steps_;      // one-instruction blocks
    std::unordered_map<uint32_t, BlockHandle> checked_;    // checked blocks
};

}  // namespace talvo
