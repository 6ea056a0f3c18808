#pragma once
// The CodeBuffer: memory that blocks are appended to at a cursor. Both backends write their
// blocks here (host code, or lists of routine calls), so the same room checks and the same flush
// serve both. Blocks are written through `base` and host code runs from `exec`, the same bytes
// at another address (see exec_memory.h); a buffer of blocks that are only read as data has no
// executable view at all. The translator owns the one buffer.
#include <cstddef>
#include <cstdint>

namespace talvo {

enum class CodeMemory : uint8_t { host_code, data };

class CodeBuffer {
public:
    uint8_t* base = nullptr;        // the writable view
    const uint8_t* exec = nullptr;  // the executable view; null for a buffer of data blocks
    size_t size = 0;
    size_t cursor = 0;  // where the next byte goes

    // Maps a buffer of at least size bytes of that kind when none of that size and kind exists
    // yet, and empties it. False when the host cannot give it.
    [[nodiscard]] bool allocate(size_t bytes, CodeMemory kind);
    // Makes sure the host has given the buffer its pages up to `end` (a hint that saves a fault
    // per page and view; see exec_memory_populate).
    void populate(size_t end);
    // Back to an empty buffer. Only between blocks: no block may be running.
    void reset() { cursor = 0; }
    size_t room() const { return size - cursor; }
    // Moves the cursor up to a multiple of alignment (a power of two) when there is room for it.
    void align(size_t alignment);
    // Appends bytes at the cursor. Running out of room here is a translator fault (the translator
    // checks the room before each instruction), reported and fatal rather than an overrun.
    void append(const void* bytes, size_t count);
    // Rewrites code already written (a jump's displacement, an exit's guard, when blocks are
    // linked and unlinked).
    void patch(size_t offset, const uint8_t* bytes, size_t count);
    // How far the executable view lies from the writable one: host code written at base + k runs
    // at base + k + exec_delta(), which its relative jumps and calls must account for.
    intptr_t exec_delta() const { return exec - base; }

private:
    size_t populated_end_ = 0;
};

}  // namespace talvo
