#pragma once
// Block linking for the x86-64 backend: the bytes that point an exit straight into its successor's
// body, or back at its return to core_run. The translator keeps the records of which exit is
// linked to which block.
#include <cstdint>

#include "translator/block_record.h"

namespace talvo {

void x64_link_exit(const ExitSite& exit, BlockHandle block);
void x64_unlink_exit(const ExitSite& exit);
// A run block bailed out at `site`: from now on that jump enters the checked block instead of
// returning to core_run; unlinked, it returns again.
void x64_link_bail(uint32_t site, BlockHandle checked);
void x64_unlink_bail(uint32_t site);

}  // namespace talvo
