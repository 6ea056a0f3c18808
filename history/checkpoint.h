#pragma once
// One point of the machine's past, kept in memory for running backwards: the registers, the
// retired count, the display registers and counters, and guest storage as 4 KiB pages. A page
// that did not change since the checkpoint before is shared with it, not copied, and a zero page
// is not kept at all, so a checkpoint costs the pages the guest wrote since the last one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "snapshot/snapshot.h"

namespace talvo {

constexpr uint32_t CHECKPOINT_PAGE = 4096;
using CheckpointPage = std::array<uint8_t, CHECKPOINT_PAGE>;

// Program RAM, Video RAM, Flash and the stack area: the storage the guest can write (ROM stays
// empty).
constexpr int STORAGE_AREAS = 4;

struct Checkpoint {
    struct Page {
        uint32_t offset;
        std::shared_ptr<const CheckpointPage> bytes;
    };

    uint64_t count = 0;
    MachineRegisters registers;
    // Per area, its nonzero pages by increasing offset.
    std::array<std::vector<Page>, STORAGE_AREAS> areas;
    // Bytes of pages this checkpoint made rather than shared.
    size_t new_bytes = 0;
};

// The machine now (between runs). Pages equal to those of `before` (may be null) are shared.
Checkpoint capture_checkpoint(const Checkpoint* before);
// Puts the checkpoint's machine back, writing only the pages that differ, and drops the
// translations made from those pages: what runs next is made from the memory as it is then.
void restore_checkpoint(const Checkpoint& point);

// The heap bytes a checkpoint holds besides its pages.
size_t checkpoint_overhead(const Checkpoint& point);

}  // namespace talvo
