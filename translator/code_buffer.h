#pragma once
// The CodeBuffer: memory that blocks are appended to at a cursor. Both backends write their
// blocks here (host code, or lists of routine calls), so the same room checks and the same flush
// serve both. Blocks are written through `base` and host code runs from `exec`, the same bytes
// at another address (see exec_memory.h); a buffer of blocks that are only read as data has no
// executable view at all.
#include <cstddef>
#include <cstdint>

namespace talvo {

struct CodeBuffer {
    uint8_t* base = nullptr;        // the writable view
    const uint8_t* exec = nullptr;  // the executable view; null for a buffer of data blocks
    size_t size = 0;
    size_t cursor = 0;  // where the next byte goes
};

extern CodeBuffer code_buffer;

enum class CodeMemory : uint8_t { host_code, data };

// Maps a buffer of at least size bytes of that kind when none exists yet, and empties it.
[[nodiscard]] bool code_buffer_allocate(size_t size, CodeMemory kind);  // false when the host cannot give it
// Makes sure the host has given the buffer its pages up to `end` (a hint that saves a fault per
// page and view; see exec_memory_populate).
void code_buffer_populate(size_t end);
// Back to an empty buffer. Only between blocks: no block may be running.
void code_buffer_reset();
size_t code_buffer_room();
// Moves the cursor up to a multiple of alignment (a power of two) when there is room for it.
void code_buffer_align(size_t alignment);
// Appends bytes at the cursor. Running out of room here is a translator fault (the translator
// checks the room before each instruction), reported and fatal rather than an overrun.
void code_buffer_append(const void* bytes, size_t count);
// Rewrites code already written (a jump's displacement, an exit's guard, when blocks are linked).
void code_buffer_patch(size_t offset, const uint8_t* bytes, size_t count);
// How far the executable view lies from the writable one: host code written at base + k runs at
// base + k + code_buffer_exec_delta(), which its relative jumps and calls must account for.
inline intptr_t code_buffer_exec_delta() { return code_buffer.exec - code_buffer.base; }

}  // namespace talvo
