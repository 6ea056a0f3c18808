#pragma once
// Every guest memory access: resolve the address through the page tables, then touch the row's
// storage or call its handler. No alignment checks, no guest exceptions.
#include <cstdint>

namespace talvo {

uint32_t read8(uint32_t address);   // zero-extended
uint32_t read16(uint32_t address);  // zero-extended
uint32_t read32(uint32_t address);
void write8(uint32_t address, uint32_t value);
void write16(uint32_t address, uint32_t value);
void write32(uint32_t address, uint32_t value);

// 64-bit transfers of the FPU pair moves: low word at address, high word at address + 4.
uint64_t read64(uint32_t address);
void write64(uint32_t address, uint32_t low, uint32_t high);

}  // namespace talvo
