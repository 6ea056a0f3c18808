#include "memory/memory_access.h"

#include <cstring>

#include "memory/memory_map.h"
#include "memory/watchpoints.h"

namespace talvo {

namespace {

// An all-zero entry is a page not entered yet (entered_page enters it from the rows) or an
// unmapped one, whose entry stays zero so that the table pages that hold only unmapped pages are
// never written (and take no memory); unmapped_io serves those.
const PageEntry& read_entry(uint32_t address)
{
    const PageEntry& entry = read_pages[address >> 16];
    return entry.storage != nullptr || entry.handler != nullptr ? entry : entered_page(address >> 16, false);
}

const PageEntry& write_entry(uint32_t address)
{
    const PageEntry& entry = write_pages[address >> 16];
    return entry.storage != nullptr || entry.handler != nullptr ? entry : entered_page(address >> 16, true);
}

IoHandler handler_of(const PageEntry& entry) { return entry.handler != nullptr ? entry.handler : unmapped_io; }

// An access whose bytes run past the end of its 64 KiB page is carried out byte by byte, each
// byte resolved on its own, so that no access reaches past the storage behind its page.
template <int Bytes>
bool crosses_page(uint32_t offset)
{
    return offset > GUEST_PAGE_SIZE - Bytes;
}

template <typename T>
uint32_t read_width(uint32_t address)
{
    constexpr int bytes = sizeof(T);
    const PageEntry& entry = read_entry(address);
    const uint32_t offset = address - entry.base;
    if (entry.storage != nullptr) {
        if (crosses_page<bytes>(offset)) {
            uint32_t value = 0;
            for (int i = 0; i < bytes; i++) {
                value |= read8(address + i) << (8 * i);
            }
            return value;
        }
        T value;
        std::memcpy(&value, entry.storage + offset, bytes);
        return value;
    }
    const uint32_t value = handler_of(entry)(offset, 0, bytes * 8, true);
    return bytes == 4 ? value : (value & ((1u << (bytes * 8)) - 1));
}

template <typename T>
void write_width(uint32_t address, uint32_t value)
{
    constexpr int bytes = sizeof(T);
    const PageEntry& entry = write_entry(address);
    const uint32_t offset = address - entry.base;
    if constexpr (bytes < 4) {
        value &= (1u << (bytes * 8)) - 1;
    }
    if (entry.storage != nullptr) {
        if (crosses_page<bytes>(offset)) {
            for (int i = 0; i < bytes; i++) {
                write8(address + i, (value >> (8 * i)) & 0xFF);
            }
            return;
        }
        const T narrow = static_cast<T>(value);
        std::memcpy(entry.storage + offset, &narrow, bytes);
        return;
    }
    handler_of(entry)(offset, value, bytes * 8, false);
}

template <>
uint32_t read_width<uint8_t>(uint32_t address)
{
    const PageEntry& entry = read_entry(address);
    const uint32_t offset = address - entry.base;
    if (entry.storage != nullptr) {
        return entry.storage[offset];
    }
    return handler_of(entry)(offset, 0, 8, true) & 0xFF;
}

template <>
void write_width<uint8_t>(uint32_t address, uint32_t value)
{
    const PageEntry& entry = write_entry(address);
    const uint32_t offset = address - entry.base;
    if (entry.storage != nullptr) {
        entry.storage[offset] = static_cast<uint8_t>(value);
        return;
    }
    handler_of(entry)(offset, value & 0xFF, 8, false);
}

// Where a 64-bit transfer lands in a row with storage, or -1 when its eight bytes would run
// past the end of the storage (then it is done as two 32-bit accesses).
int64_t storage_offset_64(const MemoryRegion& region, uint32_t physical)
{
    const uint32_t offset = (physical - region.first) % region.storage_size;
    if (offset > region.storage_size - 8) {
        return -1;
    }
    return offset;
}

}  // namespace


uint32_t read8(uint32_t address) { return read_width<uint8_t>(address); }
uint32_t read16(uint32_t address) { return read_width<uint16_t>(address); }
uint32_t read32(uint32_t address) { return read_width<uint32_t>(address); }
void write8(uint32_t address, uint32_t value) { write_width<uint8_t>(address, value); }
void write16(uint32_t address, uint32_t value) { write_width<uint16_t>(address, value); }
void write32(uint32_t address, uint32_t value) { write_width<uint32_t>(address, value); }

// The 64-bit transfers find their row without the page tables, so they tell the watchpoints
// themselves.
uint64_t read64(uint32_t address)
{
    if (watchpoints_set()) {
        watch_access(address, 8, true);
    }
    const uint32_t physical = address & 0x1FFFFFFF;
    const MemoryRegion& region = *find_region(physical);
    if (region.storage != nullptr) {
        const int64_t offset = storage_offset_64(region, physical);
        if (offset < 0) {
            return read32(address) | (static_cast<uint64_t>(read32(address + 4)) << 32);
        }
        uint64_t value;
        std::memcpy(&value, region.storage + offset, 8);
        return value;
    }
    return region.handler(physical - region.first, 0, 64, true);
}

void write64(uint32_t address, uint32_t low, uint32_t high)
{
    if (watchpoints_set()) {
        watch_access(address, 8, false);
    }
    const uint32_t physical = address & 0x1FFFFFFF;
    const MemoryRegion& region = *find_region(physical);
    if (region.storage != nullptr) {
        if (region.read_only != 0) {
            unmapped_io(physical, low, 64, false);
            return;
        }
        const int64_t offset = storage_offset_64(region, physical);
        if (offset < 0) {
            write32(address, low);
            write32(address + 4, high);
            return;
        }
        std::memcpy(region.storage + offset, &low, 4);
        std::memcpy(region.storage + offset + 4, &high, 4);
        return;
    }
    region.handler(physical - region.first, low, 64, false);
}

}  // namespace talvo
