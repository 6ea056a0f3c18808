#include "translator/code_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "translator/exec_memory.h"

namespace talvo {

namespace {

// Pages are asked for ahead of the cursor, each time as many as are populated already, from
// 8 KiB up to 256 KiB at a time: a short program's blocks fit in a page or two and every page asked
// for costs time in its first run, while a long one makes few calls.
constexpr size_t FIRST_POPULATE = 8 * 1024;
constexpr size_t LARGEST_POPULATE = 256 * 1024;

size_t page_ceil(size_t offset)
{
    const size_t page = exec_memory_page_size();
    return (offset + page - 1) / page * page;
}

}  // namespace

bool CodeBuffer::allocate(size_t bytes, CodeMemory kind)
{
    bytes = page_ceil(bytes);
    const bool same_kind = (exec != nullptr) == (kind == CodeMemory::host_code);
    if (base == nullptr || size != bytes || !same_kind) {
        exec_memory_release({base, exec, size});
        const CodeMapping mapping = kind == CodeMemory::host_code ? exec_memory_allocate(bytes) : data_memory_allocate(bytes);
        base = mapping.write;
        exec = mapping.run;
        if (base == nullptr) {
            size = 0;
            cursor = 0;
            return false;
        }
        size = bytes;
        populated_end_ = 0;
    }
    cursor = 0;
    return true;
}

void CodeBuffer::populate(size_t end)
{
    if (end <= populated_end_ || base == nullptr) {
        return;
    }
    const size_t ahead = std::clamp(populated_end_, FIRST_POPULATE, LARGEST_POPULATE);
    const size_t new_end = std::min(std::max(page_ceil(end), populated_end_ + ahead), size);
    exec_memory_populate({base, exec, size}, populated_end_, new_end - populated_end_);
    populated_end_ = new_end;
}

void CodeBuffer::align(size_t alignment)
{
    const size_t aligned = (cursor + alignment - 1) & ~(alignment - 1);
    cursor = aligned < size ? aligned : size;
}

void CodeBuffer::append(const void* bytes, size_t count)
{
    if (count > room()) {
        std::fprintf(stderr, "talvo: internal error: a translated block overran the code buffer\n");
        std::abort();
    }
    std::memcpy(base + cursor, bytes, count);
    cursor += count;
}

void CodeBuffer::patch(size_t offset, const uint8_t* bytes, size_t count)
{
    if (offset + count > cursor) {
        std::fprintf(stderr, "talvo: internal error: a patch outside the translated code\n");
        std::abort();
    }
    std::memcpy(base + offset, bytes, count);
}

}  // namespace talvo
