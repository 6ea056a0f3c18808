#pragma once
// Hints about how the host backs the emulator's own memory.
#include <cstddef>

namespace talvo {

// Asks the host to back the whole large pages (2 MiB) inside this range with large pages when they
// are first touched: one page fault each instead of one per 4 KiB. A host that cannot changes
// nothing; call it before the range is first written.
void prefer_large_pages(void* start, size_t bytes);

}  // namespace talvo
