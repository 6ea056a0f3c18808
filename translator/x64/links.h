#pragma once
// Block linking for the x86-64 backend: each exit with a known successor is recorded when its
// block is made, linked as soon as the successor's block exists (at once, or when it is
// translated), and unlinked when the CodeBuffer is emptied.
#include <cstdint>
#include <vector>

#include "translator/block_cache.h"
#include "translator/x64/compiler.h"

namespace talvo {

// The exits of a block just translated: linked now where the successor exists, otherwise kept
// until it does.
void add_block_exits(const std::vector<ExitSite>& exits);
// A run block has entered the cache: the exits that wait for it are linked.
void link_exits_to(uint32_t pc, BlockKind kind, BlockHandle block);
// A run block bailed out at `site`: from now on that jump enters the checked block instead of
// returning to core_run.
void link_bail(uint32_t site, BlockHandle checked);
// The CodeBuffer is being emptied: every record of an exit is dropped (the code goes with it).
void forget_all_exits();

}  // namespace talvo
