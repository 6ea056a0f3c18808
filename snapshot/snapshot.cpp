/*
 * Copies the machine's state out of its globals into a value and back, and finds where two such
 * values differ. Taking and restoring use the same sources: the cpu global, the four guest storage
 * buffers, and the retired count and display state through their own functions. The comparison
 * reads only its two arguments and stops at the first difference, with an empty string meaning
 * "equal" at each level.
 */
#include "snapshot/snapshot.h"

#include <cstdio>
#include <cstring>

#include "memory/memory_map.h"

namespace talvo {

Snapshot take_snapshot()
{
    Snapshot state;
    state.cpu = cpu;
    state.instructions_retired = instructions_retired();
    state.video = video_regs_state();
    state.program_ram = StoragePages::capture(ram_buffer, RAM_SIZE);
    state.video_ram = StoragePages::capture(vram_buffer, VRAM_SIZE);
    state.flash = StoragePages::capture(flash_buffer, FLASH_SIZE);
    state.stack = StoragePages::capture(stack_buffer, STACK_SIZE);
    return state;
}

void restore_snapshot(const Snapshot& state)
{
    // Each part overwrites the running machine directly, with no way back, so a state read from a
    // file has to be checked in full before it gets here.
    cpu = state.cpu;
    set_instructions_retired(state.instructions_retired);
    state.program_ram.restore(ram_buffer);
    state.video_ram.restore(vram_buffer);
    state.flash.restore(flash_buffer);
    state.stack.restore(stack_buffer);
    // Last: making the display again draws the frame from the Video RAM just put back.
    restore_video_regs_state(state.video);
}

MachineRegisters take_machine_registers()
{
    return MachineRegisters{cpu, instructions_retired(), video_regs_state()};
}

void restore_machine_registers(const MachineRegisters& state)
{
    cpu = state.cpu;
    set_instructions_retired(state.instructions_retired);
    restore_video_regs_state(state.video);
}

namespace {

std::string hex(uint64_t value)
{
    // The longest text is "0x", 16 digits and the terminator, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string unequal(std::string name, uint64_t a, uint64_t b)
{
    name += ": ";
    name += hex(a);
    name += " != ";
    name += hex(b);
    return name;
}

std::string cpu_difference(const CpuContext& a, const CpuContext& b)
{
    for (int i = 0; i < 16; i++) {
        if (a.r[i] != b.r[i]) {
            return unequal(std::string("r") + std::to_string(i), a.r[i], b.r[i]);
        }
    }
    for (int i = 0; i < 32; i++) {
        // The slots are compared as raw 32-bit words, not as floating-point numbers: the same NaN
        // pattern counts as equal, while 0 and -0 differ.
        if (a.fp[i] != b.fp[i]) {
            return unequal(std::string("fp slot ") + std::to_string(i), a.fp[i], b.fp[i]);
        }
    }
    // Pairs each name with a pointer to its member, so one loop can compare them all. A register
    // added to CpuContext goes unnoticed by the comparison until it is listed here.
    const struct {
        const char* name;
        uint32_t CpuContext::*field;
    } fields[] = {
        {"sr", &CpuContext::sr},     {"gbr", &CpuContext::gbr},     {"vbr", &CpuContext::vbr},
        {"mach", &CpuContext::mach}, {"macl", &CpuContext::macl},   {"pr", &CpuContext::pr},
        {"ssr", &CpuContext::ssr},   {"spc", &CpuContext::spc},     {"dbr", &CpuContext::dbr},
        {"sgr", &CpuContext::sgr},   {"pc", &CpuContext::pc},       {"fpscr", &CpuContext::fpscr},
        {"fpul", &CpuContext::fpul},
    };
    for (const auto& field : fields) {
        if (a.*field.field != b.*field.field) {
            return unequal(field.name, a.*field.field, b.*field.field);
        }
    }
    return "";
}

std::string storage_difference(const char* name, uint32_t guest_base, const StoragePages& a, const StoragePages& b)
{
    if (a == b) {
        return "";
    }
    // The offset of the first difference is added to the area's base: offset 0x10 in the stack
    // gives "stack at 0x1E000010".
    return std::string(name) + " at " + hex(guest_base + a.first_difference(b));
}

}  // namespace

std::string first_difference(const Snapshot& a, const Snapshot& b)
{
    // Registers, count and display are compared first, so the large storage areas are looked at
    // only when everything before them is equal.
    if (std::string cpu_part = cpu_difference(a.cpu, b.cpu); !cpu_part.empty()) {
        return cpu_part;
    }
    if (a.instructions_retired != b.instructions_retired) {
        return "instructions retired: " + std::to_string(a.instructions_retired) +
               " != " + std::to_string(b.instructions_retired);
    }
    if (a.video.block != b.video.block) {
        // The blocks are known to differ, so this search finds a byte and returns from inside the
        // loop.
        for (uint32_t i = 0; i < DISPLAY_REGS_SIZE; i++) {
            if (a.video.block[i] != b.video.block[i]) {
                return "display register byte at " + hex(0x005F0000 + DISPLAY_REGS_BASE + i);
            }
        }
    }
    if (a.video.bytes_per_pixel != b.video.bytes_per_pixel) {
        return "bytes per pixel: " + std::to_string(a.video.bytes_per_pixel) + " != " +
               std::to_string(b.video.bytes_per_pixel);
    }
    if (a.video.poll_counter != b.video.poll_counter) {
        return "status poll counter: " + std::to_string(a.video.poll_counter) + " != " +
               std::to_string(b.video.poll_counter);
    }
    const HostRect& ra = a.video.dest_rect;
    const HostRect& rb = b.video.dest_rect;
    if (ra.left != rb.left || ra.top != rb.top || ra.right != rb.right || ra.bottom != rb.bottom) {
        return "frame rectangle";
    }
    // The list is built whole before the loop starts, so all four areas are compared even when the
    // first one differs; its order decides which difference is reported.
    for (const std::string& part : {
             storage_difference("Program RAM", 0x0C000000, a.program_ram, b.program_ram),
             storage_difference("Video RAM", 0x05000000, a.video_ram, b.video_ram),
             storage_difference("Flash ROM", 0x00200000, a.flash, b.flash),
             storage_difference("stack", 0x1E000000, a.stack, b.stack),
         }) {
        if (!part.empty()) {
            return part;
        }
    }
    return "";
}

}  // namespace talvo
