#pragma once
// Host memory that translated code runs from: the only host-specific part of the translator.
//
// The mapping is readable, writable and executable at once. Blocks are appended between runs of
// other blocks, one at a time, so a writable/executable switch would cost two protection changes
// per block; measured, those system calls cost several times the translation itself.
#include <cstddef>
#include <cstdint>

namespace talvo {

size_t exec_memory_page_size();
// A fresh mapping of size bytes (a whole number of pages), placed near the program's own code
// when the host allows it, so that emitted calls can be direct. Null on failure.
uint8_t* exec_memory_allocate(size_t size);
void exec_memory_release(uint8_t* memory, size_t size);

}  // namespace talvo
