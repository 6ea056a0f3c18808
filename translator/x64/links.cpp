#include "translator/x64/links.h"

#include <unordered_map>

#include "translator/code_buffer.h"
#include "translator/translation.h"

namespace talvo {

namespace {

// Exits waiting for their successor, by the successor's physical address.
std::unordered_map<uint32_t, std::vector<ExitSite>> waiting;

// A jmp rel32 at `site` that lands on `to` (both offsets in the CodeBuffer).
void write_jump(uint32_t site, uint64_t to)
{
    const int64_t relative = static_cast<int64_t>(to) - (static_cast<int64_t>(site) + 5);
    const uint32_t rel32 = static_cast<uint32_t>(static_cast<int32_t>(relative));
    const uint8_t jump[5] = {0xE9, static_cast<uint8_t>(rel32), static_cast<uint8_t>(rel32 >> 8),
                             static_cast<uint8_t>(rel32 >> 16), static_cast<uint8_t>(rel32 >> 24)};
    code_buffer_patch(site, jump, sizeof jump);
}

// A linked exit's guard: five bytes of one NOP, so that the checks after it run at no cost of a
// jump taken.
void write_nop(uint32_t site)
{
    static const uint8_t nop[5] = {0x0F, 0x1F, 0x44, 0x00, 0x00};
    code_buffer_patch(site, nop, sizeof nop);
}

// The jump into the successor first, then the guard: the guard only ever leads to a complete path.
void link(const ExitSite& exit, BlockHandle block)
{
    write_jump(exit.jump, block - 1 + FRAME_ENTRY_BYTES);
    write_nop(exit.guard);
    count_exit_linked();
}

}  // namespace

void add_block_exits(const std::vector<ExitSite>& exits)
{
    for (const ExitSite& exit : exits) {
        const BlockHandle block = block_cache_find(exit.target, BlockKind::run);
        if (block != NO_BLOCK) {
            link(exit, block);
        } else {
            waiting[exit.target].push_back(exit);
        }
    }
}

void link_exits_to(uint32_t pc, BlockKind kind, BlockHandle block)
{
    if (kind != BlockKind::run) {
        return;  // a step block runs one instruction and is never entered from another block
    }
    const auto found = waiting.find(physical_address(pc));
    if (found == waiting.end()) {
        return;
    }
    for (const ExitSite& exit : found->second) {
        link(exit, block);
    }
    waiting.erase(found);
}

// A bail site is a jmp rel32 followed at once by its return to core_run.
void link_bail(uint32_t site, BlockHandle checked)
{
    write_jump(site, checked - 1 + FRAME_ENTRY_BYTES);
}

// The code the links live in is about to go: only the records need dropping.
void forget_all_exits()
{
    waiting.clear();
}

}  // namespace talvo
