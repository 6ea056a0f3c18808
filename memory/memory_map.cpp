#include "memory/memory_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/run_flags.h"
#include "memory/watchpoints.h"

namespace talvo {

uint8_t* ram_buffer = nullptr;
uint8_t* vram_buffer = nullptr;
uint8_t* rom_buffer = nullptr;
uint8_t* flash_buffer = nullptr;
uint8_t stack_buffer[STACK_SIZE];

// Video RAM (48 MiB of guest space, 8 MiB of storage) and Flash ROM (2 MiB, 1 MiB of storage)
// mirror their storage over the rest of their rows.
MemoryRegion region_table[REGION_COUNT] = {
    {0x0C000000, 0x0CFFFFFF, nullptr, nullptr, 0, "Program RAM", RAM_SIZE},
    {0x1E000000, 0x1E00FFFF, stack_buffer, nullptr, 0, "stack", STACK_SIZE},
    {0x05000000, 0x07FFFFFF, nullptr, nullptr, 0, "Video RAM", VRAM_SIZE},
    {0x005F0000, 0x005FFFFF, nullptr, zero_io, 0, "Video Regs", 0},  // served by video/ once registered
    {0x14000000, 0x17FFFFFF, nullptr, zero_io, 0, "Expansion Port", 0},
    {0x1F000000, 0x1FFFFFFF, nullptr, zero_io, 0, "Memory Regs", 0},
    {0x00000000, 0x001FFFFF, nullptr, nullptr, 1, "ROM", ROM_SIZE},
    {0x00200000, 0x003FFFFF, nullptr, nullptr, 0, "Flash ROM", FLASH_SIZE},
    {0x03000000, 0x03FFFFFF, nullptr, ff_io, 0, "Sys Devices", 0},
    {0x00700000, 0x009FFFFF, nullptr, zero_io, 0, "Sound", 0},
    {0x00000000, 0xFFFFFFFF, nullptr, unmapped_io, 0, "Error Handler", 0},
};

// An entry with neither storage nor handler is a page not entered yet, or an unmapped one: the
// tables start all zero, and the access routines enter a mapped page from the rows the first time
// it is used (entered_page); an unmapped page's entry stays zero and unmapped_io serves it.
PageTables page_tables;

namespace {

// Storage comes zeroed from calloc, which for blocks this size maps fresh pages from the system:
// a page the guest never touches is never backed, so start-up costs nothing for it.
bool allocate_storage(uint8_t*& buffer, uint32_t size)
{
    if (buffer == nullptr) {
        buffer = static_cast<uint8_t*>(std::calloc(size, 1));
    }
    return buffer != nullptr;
}

constexpr uint32_t CLEAR_PIECE = 0x1000;

// Storage that lives on from an earlier memory_init (tests start many machines in one process)
// stays where it is, because translated code may still hold its address. Only the pieces that
// hold something are written, so pieces never used stay unbacked.
void clear_used(uint8_t* storage, uint32_t size)
{
    for (uint32_t at = 0; at < size; at += CLEAR_PIECE) {
        if (!storage_is_zero(storage + at, CLEAR_PIECE)) {
            std::memset(storage + at, 0, CLEAR_PIECE);
        }
    }
}

bool storage_allocated = false;

}  // namespace

// Storage is allocated zeroed once per process; a later call clears what was used and keeps every
// buffer where it is.
bool memory_init()
{
    if (storage_allocated) {
        clear_used(rom_buffer, ROM_SIZE);
        clear_used(flash_buffer, FLASH_SIZE);
        clear_used(ram_buffer, RAM_SIZE);
        clear_used(vram_buffer, VRAM_SIZE);
        clear_used(stack_buffer, STACK_SIZE);
    } else if (!allocate_storage(rom_buffer, ROM_SIZE) || !allocate_storage(flash_buffer, FLASH_SIZE) ||
               !allocate_storage(ram_buffer, RAM_SIZE) || !allocate_storage(vram_buffer, VRAM_SIZE)) {
        return false;
    }
    storage_allocated = true;
    region_table[0].storage = ram_buffer;
    region_table[2].storage = vram_buffer;
    region_table[6].storage = rom_buffer;
    region_table[7].storage = flash_buffer;
    build_page_tables();
    return true;
}

void register_io_handler(std::string_view row_name, IoHandler handler)
{
    for (MemoryRegion& region : region_table) {
        if (row_name == region.name) {
            region.handler = handler;
        }
    }
    build_page_tables();
}

namespace {

// The first of rows 0-9 that holds a physical address, or null.
const MemoryRegion* mapped_row(uint32_t physical)
{
    for (int row = 0; row < REGION_COUNT - 1; row++) {
        const MemoryRegion& region = region_table[row];
        if (region.first <= physical && physical <= region.last) {
            return &region;
        }
    }
    return nullptr;
}

}  // namespace

namespace {

// The table indices (read pages, then write pages at PAGE_COUNT + page) whose entries were entered
// since the tables were last cleared, so that clearing writes only those.
std::vector<uint32_t> entered_entries;

PageEntry* table_entry(uint32_t index)
{
    return index < PAGE_COUNT ? &read_pages[index] : &write_pages[index - PAGE_COUNT];
}

}  // namespace

PageEntry entry_from_rows(uint32_t page, bool write)
{
    const uint32_t a = (page & 0x1FFF) << 16;
    const MemoryRegion* region = mapped_row(a);
    if (region == nullptr || (write && region->read_only != 0)) {
        return PageEntry{};
    }
    const uint32_t mirror_bits = (page & 0xE000) << 16;
    if (region->storage == nullptr) {
        return PageEntry{mirror_bits | region->first, nullptr, region->handler};
    }
    // Each page points at its own 64 KiB of storage, so that rows larger than their storage
    // repeat it and no page reaches past the end of its buffer.
    const uint32_t page_offset = (a - region->first) % region->storage_size;
    return PageEntry{mirror_bits | a, region->storage + page_offset, nullptr};
}

const PageEntry& entered_page(uint32_t page, bool write)
{
    const uint32_t index = write ? PAGE_COUNT + page : page;
    PageEntry& entry = *table_entry(index);
    if (entry.storage == nullptr && entry.handler == nullptr) {
        const PageEntry from_rows = entry_from_rows(page, write);
        if (from_rows.storage != nullptr || from_rows.handler != nullptr) {
            entry = from_rows;
            entered_entries.push_back(index);
        }
    }
    return entry;
}

// Only the entries entered since the last clearing are written back to zero: the tables' pages
// that were never used stay unbacked, which keeps start-up to a few page faults.
void build_page_tables()
{
    for (const uint32_t index : entered_entries) {
        *table_entry(index) = PageEntry{};
    }
    entered_entries.clear();
    redirect_watched_pages();
}

uint32_t zero_io(uint32_t, uint32_t, uint8_t, bool) { return 0; }

uint32_t ff_io(uint32_t, uint32_t, uint8_t, bool) { return 0xFF; }

uint32_t unmapped_io(uint32_t offset, uint32_t value, uint8_t, bool is_read)
{
    char line[LOG_LINE_SIZE];
    if (is_read) {
        std::snprintf(line, sizeof line, "%X: Read of unmapped address %X\n", report_pc() & 0x1FFFFFFF,
                      offset & 0x1FFFFFFF);
    } else {
        std::snprintf(line, sizeof line, "%X: Write %X to unmapped address %X\n", report_pc() & 0x1FFFFFFF, value,
                      offset & 0x1FFFFFFF);
    }
    log_message(line);
    return 0;
}

const MemoryRegion* find_region(uint32_t address)
{
    const uint32_t physical = address & 0x1FFFFFFF;
    for (const MemoryRegion& region : region_table) {
        if (region.first <= physical && physical <= region.last) {
            return &region;
        }
    }
    return &region_table[REGION_COUNT - 1];
}

bool storage_is_zero(const uint8_t* bytes, size_t size)
{
    uint64_t any = 0;
    for (size_t i = 0; i < size; i += sizeof any) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        any |= word;
    }
    return any == 0;
}

}  // namespace talvo
