#pragma once
// Host memory that translated code runs from: the only host-specific part of the translator.
//
// No page is writable and executable at once: the memory is one shared memory object mapped
// twice, a writable view that blocks are written and patched through and an executable view
// they run from. On Linux the object is anonymous shared memory, so that perf takes the code
// in it for generated code (named in /tmp/perf-PID.map, see perf_map.h). The same bytes appear in both at once, so this costs nothing per block, where
// switching one mapping's protection would cost two system calls per block.
#include <cstddef>
#include <cstdint>

namespace talvo {

struct CodeMapping {
    uint8_t* write = nullptr;      // readable and writable, never executable
    const uint8_t* run = nullptr;  // readable and executable, never writable
    size_t size = 0;
};

size_t exec_memory_page_size();
// A fresh pair of views of size bytes (a whole number of pages), the executable one placed near
// the program's own code when the host allows it, so that emitted calls can be direct. Both null
// on failure.
CodeMapping exec_memory_allocate(size_t size);
// Memory for blocks that are only read as data (the portable backend): one private writable
// mapping, and no executable view (run is null).
CodeMapping data_memory_allocate(size_t size);
// Asks the host for the pages of [offset, offset + length) of both views now, in one call per
// view rather than one fault per page and view as code is first written and run. Only a hint:
// where the host cannot, the pages come on first touch as usual.
void exec_memory_populate(const CodeMapping& mapping, size_t offset, size_t length);
// Releases either kind.
void exec_memory_release(const CodeMapping& mapping);

}  // namespace talvo
