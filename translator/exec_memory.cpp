#include "translator/exec_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace talvo {

size_t exec_memory_page_size()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

uint8_t* exec_memory_allocate(size_t size)
{
    // Below the program's own code there is normally free address space; a mapping within 2 GiB
    // of the routines lets the emitted code call them with a 32-bit displacement.
    const uintptr_t own_code = reinterpret_cast<uintptr_t>(&exec_memory_allocate);
    const uintptr_t distance = (uintptr_t{1} << 30) + size;
    void* hint = nullptr;
    if (own_code > distance) {
        hint = reinterpret_cast<void*>((own_code - distance) & ~(uintptr_t{exec_memory_page_size()} - 1));
    }
    void* memory = mmap(hint, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    return static_cast<uint8_t*>(memory);
}

void exec_memory_release(uint8_t* memory, size_t size)
{
    if (memory != nullptr) {
        munmap(memory, size);
    }
}

}  // namespace talvo
