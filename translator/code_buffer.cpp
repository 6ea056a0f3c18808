#include "translator/code_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "translator/exec_memory.h"

namespace talvo {

CodeBuffer code_buffer;

namespace {

// Pages are asked for ahead of the cursor, each time as many as are populated already, from
// 8 KiB up to 256 KiB at a time: a short program's blocks fit in a page or two and every page asked
// for costs time in its first run, while a long one makes few calls.
constexpr size_t FIRST_POPULATE = 8 * 1024;
constexpr size_t LARGEST_POPULATE = 256 * 1024;
size_t populated_end = 0;

size_t page_ceil(size_t offset)
{
    const size_t page = exec_memory_page_size();
    return (offset + page - 1) / page * page;
}

}  // namespace

bool code_buffer_allocate(size_t size, CodeMemory kind)
{
    size = page_ceil(size);
    const bool same_kind = (code_buffer.exec != nullptr) == (kind == CodeMemory::host_code);
    if (code_buffer.base == nullptr || code_buffer.size != size || !same_kind) {
        exec_memory_release({code_buffer.base, code_buffer.exec, code_buffer.size});
        const CodeMapping mapping =
            kind == CodeMemory::host_code ? exec_memory_allocate(size) : data_memory_allocate(size);
        code_buffer.base = mapping.write;
        code_buffer.exec = mapping.run;
        if (code_buffer.base == nullptr) {
            code_buffer.size = 0;
            code_buffer.cursor = 0;
            return false;
        }
        code_buffer.size = size;
        populated_end = 0;
    }
    code_buffer.cursor = 0;
    return true;
}

void code_buffer_populate(size_t end)
{
    if (end <= populated_end || code_buffer.base == nullptr) {
        return;
    }
    const size_t ahead = std::clamp(populated_end, FIRST_POPULATE, LARGEST_POPULATE);
    const size_t new_end = std::min(std::max(page_ceil(end), populated_end + ahead), code_buffer.size);
    exec_memory_populate({code_buffer.base, code_buffer.exec, code_buffer.size}, populated_end, new_end - populated_end);
    populated_end = new_end;
}

void code_buffer_reset() { code_buffer.cursor = 0; }

size_t code_buffer_room() { return code_buffer.size - code_buffer.cursor; }

void code_buffer_align(size_t alignment)
{
    const size_t aligned = (code_buffer.cursor + alignment - 1) & ~(alignment - 1);
    code_buffer.cursor = aligned < code_buffer.size ? aligned : code_buffer.size;
}

void code_buffer_append(const void* bytes, size_t count)
{
    if (count > code_buffer_room()) {
        std::fprintf(stderr, "talvo: internal error: a translated block overran the code buffer\n");
        std::abort();
    }
    std::memcpy(code_buffer.base + code_buffer.cursor, bytes, count);
    code_buffer.cursor += count;
}

void code_buffer_patch(size_t offset, const uint8_t* bytes, size_t count)
{
    if (offset + count > code_buffer.cursor) {
        std::fprintf(stderr, "talvo: internal error: a patch outside the translated code\n");
        std::abort();
    }
    std::memcpy(code_buffer.base + offset, bytes, count);
}

}  // namespace talvo
