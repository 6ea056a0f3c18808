// Linux: transparent huge pages, which hosts commonly grant only where madvise asks for them.
#include "platform/host_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace talvo {

void prefer_large_pages(void* start, size_t bytes)
{
    constexpr uintptr_t LARGE_PAGE = 0x200000;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(LARGE_PAGE - 1);
    if (first < end) {
        // Only a hint: where it is refused the pages stay small.
        (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
}

}  // namespace talvo
