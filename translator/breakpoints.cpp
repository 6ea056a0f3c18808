#include "translator/breakpoints.h"

#include "memory/watchpoints.h"
#include "translator/translation.h"
#include "translator/translator_object.h"

namespace talvo {

namespace {

bool delayed_branch_at(uint32_t address)
{
    const int32_t opcode = opcode_in_storage(address);
    if (opcode < 0) {
        return false;
    }
    const int row = instruction_row(static_cast<uint32_t>(opcode));
    return row >= 0 && instruction_patterns[row].has(DELAY_SLOT);
}

}  // namespace

bool add_breakpoint(uint32_t address)
{
    if (!translator.breakpoints.emplace(physical_address(address), address).second) {
        return false;
    }
    // Blocks that hold the address, or a branch whose delay slot it is, end before it from now
    // on; the jumps into a block that starts there are undone with it.
    drop_translations_in(address - 2, 4);
    return true;
}

// Translations made while a breakpoint was set stay right once it goes: their blocks only end
// early, before its address, and a block starting there is made when the run first reaches it.
// (A debugger removes its breakpoints at every stop and puts them back as the run goes on.)
bool remove_breakpoint(uint32_t address) { return translator.breakpoints.erase(physical_address(address)) != 0; }

void clear_breakpoints() { translator.breakpoints.clear(); }

bool breakpoint_at(uint32_t address) { return translator.breakpoints.count(physical_address(address)) != 0; }

std::vector<uint32_t> breakpoint_list()
{
    std::vector<uint32_t> list;
    for (const auto& [physical, as_set] : translator.breakpoints) {
        (void)physical;
        list.push_back(as_set);
    }
    return list;
}

bool stops_before(uint32_t address)
{
    if (translator.breakpoints.empty()) {
        return false;
    }
    return breakpoint_at(address) || (breakpoint_at(address + 2) && delayed_branch_at(address));
}

void debugger_wrote(uint32_t address, uint32_t size) { drop_translations_in(address, size); }

void watchpoints_changed() { use_watch_backend(watchpoints_set()); }

}  // namespace talvo
