#include "memory/memory_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

// An entry with neither storage nor handler is an unmapped page (the access routines call
// unmapped_io for it): the tables start all zero and only mapped pages are written.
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

// Each physical page's row is looked up once and entered in its eight mirrors. Unmapped pages
// keep the all-zero entry the tables start with: the rows' ranges are constants, so a page
// unmapped once stays so, and the table pages that hold only such entries are never written.
void build_page_tables()
{
    constexpr uint32_t PHYSICAL_PAGES = 0x2000;
    for (uint32_t physical_page = 0; physical_page < PHYSICAL_PAGES; physical_page++) {
        const uint32_t a = physical_page << 16;
        const MemoryRegion* region = mapped_row(a);
        if (region == nullptr) {
            continue;
        }
        for (uint32_t mirror = 0; mirror < PAGE_COUNT / PHYSICAL_PAGES; mirror++) {
            const uint32_t p = mirror * PHYSICAL_PAGES + physical_page;
            const uint32_t mirror_bits = (p & 0xE000) << 16;
            PageEntry entry{mirror_bits | region->first, region->storage, region->handler};
            if (region->storage != nullptr) {
                // Each page points at its own 64 KiB of storage, so that rows larger than their
                // storage repeat it and no page reaches past the end of its buffer.
                const uint32_t page_offset = (a - region->first) % region->storage_size;
                entry.base = mirror_bits | a;
                entry.storage = region->storage + page_offset;
            }
            read_pages[p] = entry;
            write_pages[p] = region->read_only == 0 ? entry : PageEntry{};
        }
    }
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
