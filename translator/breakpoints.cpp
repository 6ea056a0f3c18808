#include "translator/breakpoints.h"

#include <map>

#include "memory/watchpoints.h"
#include "translator/block_cache.h"
#include "translator/translation.h"

namespace talvo {

namespace {

// Physical address -> the address as it was set.
std::map<uint32_t, uint32_t> breakpoints;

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
    if (!breakpoints.emplace(physical_address(address), address).second) {
        return false;
    }
    drop_translations();
    return true;
}

// Translations made while a breakpoint was set stay right once it goes: their blocks only end
// early, before its address, and a block starting there is made when the run first reaches it.
// (A debugger removes its breakpoints at every stop and puts them back as the run goes on.)
bool remove_breakpoint(uint32_t address) { return breakpoints.erase(physical_address(address)) != 0; }

void clear_breakpoints() { breakpoints.clear(); }

bool breakpoint_at(uint32_t address) { return breakpoints.count(physical_address(address)) != 0; }

std::vector<uint32_t> breakpoint_list()
{
    std::vector<uint32_t> list;
    for (const auto& [physical, as_set] : breakpoints) {
        (void)physical;
        list.push_back(as_set);
    }
    return list;
}

bool stops_before(uint32_t address)
{
    if (breakpoints.empty()) {
        return false;
    }
    return breakpoint_at(address) || (breakpoint_at(address + 2) && delayed_branch_at(address));
}

void debugger_wrote(uint32_t, uint32_t size)
{
    // Blocks do not record the range they were made from, so every one goes: writes by a
    // debugger are rare, and blocks are made again as the run goes on.
    if (size != 0) {
        drop_translations();
    }
}

void watchpoints_changed() { use_watch_backend(watchpoints_set()); }

}  // namespace talvo
