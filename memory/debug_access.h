#pragma once
// Guest memory as the debuggers see it: reads without a device's side effect or a report, and
// writes into storage only.
#include <cstdint>

namespace talvo {

// Copies `size` bytes from guest memory. False, with nothing copied, when the range wraps past
// the end of the address space or a byte of it lies in a row that is neither storage nor a
// device that always answers the same constant (a status register, an unmapped address).
bool peek_memory(uint32_t address, uint8_t* out, uint32_t size);
// Writes `size` bytes into guest storage. False, with nothing written, when the range wraps or a
// byte of it is not writable storage (ROM, a device, an unmapped address).
bool poke_memory(uint32_t address, const uint8_t* data, uint32_t size);

}  // namespace talvo
