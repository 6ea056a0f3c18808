#pragma once
// Code breakpoints, one list for both debuggers, and what debugger edits do to translations.
// A block ends before any breakpoint address and core_run stops there before running it, so a run
// with breakpoints set runs translated code as fast as one without. Addresses are compared by
// their physical address, so a breakpoint holds in every mirror.
#include <cstdint>
#include <vector>

namespace talvo {

// Adding one drops the translations made from its instruction or the branch before it (and undoes
// the links into them), so that they are made anew ending before it; removing keeps them. Adding one already set or removing one not set
// changes nothing: false.
bool add_breakpoint(uint32_t address);
bool remove_breakpoint(uint32_t address);
void clear_breakpoints();
bool breakpoint_at(uint32_t address);
// The breakpoints in the order of their addresses, as they were set.
std::vector<uint32_t> breakpoint_list();

// Whether a run stops before the instruction at `address`: a breakpoint is on it, or on the delay
// slot of the branch there (the pair runs as one, so the run stops at the branch).
bool stops_before(uint32_t address);

// Memory a debugger wrote: the translations made from any byte of it are dropped, so that the
// next run or step executes what is now there; every other block stays translated and linked.
void debugger_wrote(uint32_t address, uint32_t size);

// Watchpoints were set or removed: blocks are made anew, through the access routines while any
// is set, so that a run stops right after the instruction that touched one.
void watchpoints_changed();

}  // namespace talvo
