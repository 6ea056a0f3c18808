#pragma once
// Host memory that translated code can run from. The only host-specific part of the translator:
// pages are writable while a block is being written and executable (not writable) otherwise.
#include <cstddef>
#include <cstdint>

size_t exec_memory_page_size();
// A fresh mapping of size bytes (a whole number of pages), readable and writable, placed near the
// program's own code when the host allows it, so that emitted calls can be direct. Null on failure.
uint8_t* exec_memory_allocate(size_t size);
void exec_memory_release(uint8_t* memory, size_t size);
// Page-aligned ranges only.
void exec_memory_make_writable(uint8_t* memory, size_t size);
void exec_memory_make_executable(uint8_t* memory, size_t size);
