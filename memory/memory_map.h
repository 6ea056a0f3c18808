#pragma once
// The guest physical address map and the two page tables built from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talvo {

// Serves a row without storage: (offset, value, width in bits, is_read) -> value.
using IoHandler = uint32_t (*)(uint32_t offset, uint32_t value, uint8_t width, bool is_read);

struct MemoryRegion {
    uint32_t first;
    uint32_t last;  // inclusive
    uint8_t* storage;
    IoHandler handler;
    uint8_t read_only;
    char name[16];
    // Bytes of host storage behind the row; a row larger than its storage mirrors it.
    uint32_t storage_size;
};

struct PageEntry {
    uint32_t base;  // guest address of byte 0 of storage (or offset 0 of the handler)
    uint8_t* storage;
    IoHandler handler;
};

constexpr int REGION_COUNT = 11;
constexpr int PAGE_COUNT = 65536;
constexpr uint32_t GUEST_PAGE_SIZE = 0x10000;

constexpr uint32_t RAM_SIZE = 0x1000000;
constexpr uint32_t VRAM_SIZE = 0x800000;
constexpr uint32_t ROM_SIZE = 0x200000;
constexpr uint32_t FLASH_SIZE = 0x100000;
constexpr uint32_t STACK_SIZE = 0x10000;

extern MemoryRegion region_table[REGION_COUNT];
// The two page tables (read, write) indexed by the top 16 bits of an address. Entries are entered
// from the rows on first use, so that the host backs only the few table pages a run touches.
struct PageTables {
    PageEntry read[PAGE_COUNT];
    PageEntry write[PAGE_COUNT];
};
extern PageTables page_tables;
inline constexpr PageEntry (&read_pages)[PAGE_COUNT] = page_tables.read;
inline constexpr PageEntry (&write_pages)[PAGE_COUNT] = page_tables.write;

extern uint8_t* ram_buffer;
extern uint8_t* vram_buffer;
extern uint8_t* rom_buffer;
extern uint8_t* flash_buffer;
extern uint8_t stack_buffer[STACK_SIZE];

// Allocates (once) and clears guest storage, then builds the page tables. False when the host
// cannot give the storage.
[[nodiscard]] bool memory_init();
// A device layer serves its row through `handler` (the display registers register theirs at
// start-up); the page tables follow at once.
void register_io_handler(std::string_view row_name, IoHandler handler);
// Clears every entry entered so far (the rows changed), then points watched pages at the
// watching routine.
void build_page_tables();
// The entry the rows give a page (`write`: its write entry; all zero for an unmapped page and for
// writes to a read-only row), whatever the tables hold.
PageEntry entry_from_rows(uint32_t page, bool write);
// The page's entry in its table, entered from the rows first if it was not yet: what the access
// routines use when a table entry has neither storage nor handler.
const PageEntry& entered_page(uint32_t page, bool write);

uint32_t zero_io(uint32_t offset, uint32_t value, uint8_t width, bool is_read);
uint32_t ff_io(uint32_t offset, uint32_t value, uint8_t width, bool is_read);
uint32_t unmapped_io(uint32_t offset, uint32_t value, uint8_t width, bool is_read);

// Whether every byte of [bytes, bytes + size) is zero; size a multiple of 8. Most of guest storage
// stays zero, so clearing, saving and checkpointing it look at its pages with this first.
bool storage_is_zero(const uint8_t* bytes, size_t size);

// The row of a guest address (top three bits ignored), searched in table order; never null.
const MemoryRegion* find_region(uint32_t address);

}  // namespace talvo
