#pragma once
// The machine's state as one value: everything that decides what the guest does next. The
// machine has no interrupts, timers or outside input but key X, so running the same state for
// the same number of blocks gives the same state again.
//
// Not in it: ROM (its storage stays empty; nothing writes it), the translations (made afresh
// from guest memory: whoever puts a state back empties them), breakpoints, watchpoints and
// what the debuggers keep, which belong to the session, not to the machine.
#include <cstdint>
#include <string>

#include "cpu/cpu_context.h"
#include "snapshot/storage_pages.h"
#include "video/video_regs.h"

namespace talvo {

struct Snapshot {
    CpuContext cpu{};
    uint64_t instructions_retired = 0;
    VideoRegsState video{};
    StoragePages program_ram;
    StoragePages video_ram;
    StoragePages flash;
    StoragePages stack;
};

// The running machine's state now (between blocks: the run loop has returned).
Snapshot take_snapshot();
// Makes the machine's state the given one, whole: registers, the retired count, guest storage,
// the display registers and counters (the display is made again from them). Translations made
// before are left for the caller to drop (the translator stands above this layer).
void restore_snapshot(const Snapshot& state);

// The state beside guest storage: registers, the retired count, the display registers and
// counters. For checkpoints that keep guest storage their own way (history/): restore it after
// the storage, since the display is made again from the Video RAM.
struct MachineRegisters {
    CpuContext cpu{};
    uint64_t instructions_retired = 0;
    VideoRegsState video{};
};
MachineRegisters take_machine_registers();
void restore_machine_registers(const MachineRegisters& state);

// Where two states part, in words for a test's failure ("r4: 0x10 != 0x11", "Program RAM at
// 0xC0123A0", physical addresses); empty when they are the same.
std::string first_difference(const Snapshot& a, const Snapshot& b);

}  // namespace talvo
