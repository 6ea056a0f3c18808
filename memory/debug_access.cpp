/*
 * Resolves each guest byte through the region table instead of the page tables, so no device
 * handler runs and no watchpoint is hit. Both entry points first reject a range that wraps, then
 * check every byte, and only then copy, which makes a transfer all or nothing.
 */
#include "memory/debug_access.h"

#include "memory/memory_map.h"

namespace talvo {

namespace {

// The host byte behind a guest address in a row with storage, else null.
uint8_t* storage_byte(uint32_t address, const MemoryRegion** row)
{
    const uint32_t physical = address & 0x1FFFFFFF;
    const MemoryRegion* region = find_region(physical);
    *row = region;
    if (region->storage == nullptr) {
        return nullptr;
    }
    // The remainder mirrors small storage across its row: physical 0x05800000 in Video RAM is
    // 0x800000 past the row's start and lands on byte 0.
    return region->storage + (physical - region->first) % region->storage_size;
}

// Size 0 is accepted first because size - 1 would wrap. At 0xFFFFFFFF one byte fits and two do
// not.
bool in_range(uint32_t address, uint32_t size) { return size == 0 || address <= UINT32_MAX - (size - 1); }

// A row whose handler answers a constant can be read without any effect.
bool constant_row(const MemoryRegion& row) { return row.handler == &zero_io || row.handler == &ff_io; }

}  // namespace

bool peek_memory(uint32_t address, uint8_t* out, uint32_t size)
{
    if (!in_range(address, size)) {
        return false;
    }
    for (uint32_t i = 0; i < size; i++) {
        const MemoryRegion* row = nullptr;
        // Looked up per byte because a range may span several rows.
        if (storage_byte(address + i, &row) == nullptr && !constant_row(*row)) {
            return false;
        }
    }
    for (uint32_t i = 0; i < size; i++) {
        const MemoryRegion* row = nullptr;
        const uint8_t* byte = storage_byte(address + i, &row);
        out[i] = byte != nullptr ? *byte : (row->handler == &ff_io ? 0xFF : 0x00);
    }
    return true;
}

bool poke_memory(uint32_t address, const uint8_t* data, uint32_t size)
{
    if (!in_range(address, size)) {
        return false;
    }
    for (uint32_t i = 0; i < size; i++) {
        const MemoryRegion* row = nullptr;
        if (storage_byte(address + i, &row) == nullptr || row->read_only != 0) {
            return false;
        }
    }
    for (uint32_t i = 0; i < size; i++) {
        const MemoryRegion* row = nullptr;
        *storage_byte(address + i, &row) = data[i];
    }
    return true;
}

}  // namespace talvo
