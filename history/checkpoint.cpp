/*
 * Copies the machine's registers and guest storage into a checkpoint, and puts them back. Capture
 * walks each area page by page, reusing equal pages of the checkpoint before and leaving out zero
 * ones. Restore walks the same offsets, takes a missing page as zeros and rewrites only what
 * differs. Both depend on the page lists being sorted by offset.
 */
#include "history/checkpoint.h"

#include <cstring>

#include "memory/memory_map.h"
#include "translator/translator.h"

namespace talvo {

namespace {

struct Area {
    uint8_t* storage;
    uint32_t size;
    uint32_t physical;  // where its first byte lies, for dropping translations
};

// An area's place in this list is its index in Checkpoint::areas, so capture and restore must see
// the same order.
std::array<Area, STORAGE_AREAS> storage_areas()
{
    return {{
        {ram_buffer, RAM_SIZE, 0x0C000000},
        {vram_buffer, VRAM_SIZE, 0x05000000},
        {flash_buffer, FLASH_SIZE, 0x00200000},
        {stack_buffer, STACK_SIZE, 0x1E000000},
    }};
}

bool zero_page(const uint8_t* page) { return storage_is_zero(page, CHECKPOINT_PAGE); }

}  // namespace

Checkpoint capture_checkpoint(const Checkpoint* before)
{
    Checkpoint point;
    point.count = retired_instructions;
    point.registers = take_machine_registers();
    const auto areas = storage_areas();
    for (int a = 0; a < STORAGE_AREAS; a++) {
        const Area& area = areas[a];
        std::vector<Checkpoint::Page>& pages = point.areas[a];
        const std::vector<Checkpoint::Page>* old = before != nullptr ? &before->areas[a] : nullptr;
        size_t k = 0;
        for (uint32_t offset = 0; offset < area.size; offset += CHECKPOINT_PAGE) {
            const uint8_t* live = area.storage + offset;
            // Both sides go up by offset, so k only moves forward and one pass pairs them. An
            // offset absent from the old list was a zero page then.
            while (old != nullptr && k < old->size() && (*old)[k].offset < offset) {
                k++;
            }
            // Sharing adds a reference to the same bytes and leaves new_bytes alone. Stored pages
            // are never all zero, so a match here cannot bring a zero page into the list.
            if (old != nullptr && k < old->size() && (*old)[k].offset == offset &&
                std::memcmp((*old)[k].bytes->data(), live, CHECKPOINT_PAGE) == 0) {
                pages.push_back((*old)[k]);
                continue;
            }
            if (zero_page(live)) {
                continue;
            }
            auto copy = std::make_shared<CheckpointPage>();
            std::memcpy(copy->data(), live, CHECKPOINT_PAGE);
            pages.push_back({offset, std::move(copy)});
            point.new_bytes += CHECKPOINT_PAGE;
        }
    }
    return point;
}

void restore_checkpoint(const Checkpoint& point)
{
    const auto areas = storage_areas();
    for (int a = 0; a < STORAGE_AREAS; a++) {
        const Area& area = areas[a];
        const std::vector<Checkpoint::Page>& pages = point.areas[a];
        size_t k = 0;
        for (uint32_t offset = 0; offset < area.size; offset += CHECKPOINT_PAGE) {
            uint8_t* live = area.storage + offset;
            bool changed = false;
            if (k < pages.size() && pages[k].offset == offset) {
                if (std::memcmp(live, pages[k].bytes->data(), CHECKPOINT_PAGE) != 0) {
                    std::memcpy(live, pages[k].bytes->data(), CHECKPOINT_PAGE);
                    changed = true;
                }
                k++;
            } else if (!zero_page(live)) {
                std::memset(live, 0, CHECKPOINT_PAGE);
                changed = true;
            }
            if (changed) {
                // Offset 0x3000 of the first area gives 0x0C003000. Pages that were already equal
                // keep their translations.
                drop_translations_in(area.physical + offset, CHECKPOINT_PAGE);
            }
        }
    }
    // Last: the display is made again from the Video RAM just put back.
    restore_machine_registers(point.registers);
}

size_t checkpoint_overhead(const Checkpoint& point)
{
    size_t bytes = sizeof point;
    for (const auto& pages : point.areas) {
        // Capacity rather than size, since spare slots take up heap too. Page contents are left
        // out: new_bytes counts them for the checkpoint that made them.
        bytes += pages.capacity() * sizeof(Checkpoint::Page);
    }
    return bytes;
}

}  // namespace talvo
