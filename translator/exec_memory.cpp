#include "translator/exec_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace talvo {

namespace {

#if !defined(__linux__)
// An anonymous shared memory object of size bytes; -1 on failure. A named object, unlinked at
// once so that nothing else can open it.
int shared_memory(size_t size)
{
    char name[64];
    std::snprintf(name, sizeof name, "/talvo-code-%ld", static_cast<long>(getpid()));
    const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return -1;
    }
    shm_unlink(name);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
#endif

// Below the program's own code there is normally free address space; a mapping within 2 GiB of
// the routines lets the emitted code call them with a 32-bit displacement.
void* near_own_code(size_t size)
{
    const uintptr_t own_code = reinterpret_cast<uintptr_t>(&exec_memory_allocate);
    const uintptr_t distance = (uintptr_t{1} << 30) + size;
    if (own_code <= distance) {
        return nullptr;
    }
    return reinterpret_cast<void*>((own_code - distance) & ~(uintptr_t{exec_memory_page_size()} - 1));
}

}  // namespace

size_t exec_memory_page_size()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

#if defined(__linux__)
// An anonymous shared mapping and a second view of it that mremap makes: Linux perf takes only
// anonymous memory (which this is, where a memfd's mapping is a file's) to be generated code
// that /tmp/perf-PID.map names. Both views start without access, so no page is ever writable and
// executable at once.
CodeMapping exec_memory_allocate(size_t size)
{
    void* run = mmap(near_own_code(size), size, PROT_NONE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (run == MAP_FAILED) {
        return {};
    }
    void* write = mremap(run, 0, size, MREMAP_MAYMOVE);
    if (write == MAP_FAILED || mprotect(write, size, PROT_READ | PROT_WRITE) != 0 ||
        mprotect(run, size, PROT_READ | PROT_EXEC) != 0) {
        if (write != MAP_FAILED) {
            munmap(write, size);
        }
        munmap(run, size);
        return {};
    }
    return {static_cast<uint8_t*>(write), static_cast<const uint8_t*>(run), size};
}
#else
CodeMapping exec_memory_allocate(size_t size)
{
    const int fd = shared_memory(size);
    if (fd < 0) {
        return {};
    }
    void* write = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    void* run = mmap(near_own_code(size), size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    close(fd);  // the views keep the object
    if (write == MAP_FAILED || run == MAP_FAILED) {
        if (write != MAP_FAILED) {
            munmap(write, size);
        }
        if (run != MAP_FAILED) {
            munmap(run, size);
        }
        return {};
    }
    return {static_cast<uint8_t*>(write), static_cast<const uint8_t*>(run), size};
}
#endif

CodeMapping data_memory_allocate(size_t size)
{
    void* write = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (write == MAP_FAILED) {
        return {};
    }
    return {static_cast<uint8_t*>(write), nullptr, size};
}

void exec_memory_populate(const CodeMapping& mapping, size_t offset, size_t length)
{
#if defined(MADV_POPULATE_WRITE) && defined(MADV_POPULATE_READ)
    if (mapping.write != nullptr) {
        madvise(mapping.write + offset, length, MADV_POPULATE_WRITE);
    }
    if (mapping.run != nullptr) {
        madvise(const_cast<uint8_t*>(mapping.run) + offset, length, MADV_POPULATE_READ);
    }
#else
    (void)mapping;
    (void)offset;
    (void)length;
#endif
}

void exec_memory_release(const CodeMapping& mapping)
{
    if (mapping.write != nullptr) {
        munmap(mapping.write, mapping.size);
    }
    if (mapping.run != nullptr) {
        munmap(const_cast<uint8_t*>(mapping.run), mapping.size);
    }
}

}  // namespace talvo
