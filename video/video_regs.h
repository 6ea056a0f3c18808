#pragma once
// The "Video Regs" row: a few system-bus status registers with fixed or counted answers, the
// display register block, and the register writes that change the display mode, resize it or
// flip it.
//
// The refresh thread reads the block, bytes_per_pixel and dest_rect while the emulation thread
// writes them, without a lock. Every such access goes byte by byte (or field by field) through
// relaxed atomics, so a redraw may see a register half-way through a change but never reads a
// torn value in the language's sense; the redraw clamps whatever it sees.
#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace talvo {

// Handler offsets (guest physical address = 0x005F0000 + offset).
constexpr uint32_t POLL_STATUS = 0x688C;
constexpr uint32_t FIXED_STATUS = 0x6900;
constexpr uint32_t PERIPHERAL_WINDOW = 0x6C00;  // up to 0x7FFF
constexpr uint32_t DISPLAY_REGS_BASE = 0x8000;
constexpr uint32_t DISPLAY_REGS_SIZE = 4096;
constexpr uint32_t DISP_CONTROL = 0x8044;
constexpr uint32_t DISP_START1 = 0x8050;
constexpr uint32_t DISP_START2 = 0x8054;
constexpr uint32_t DISP_SIZE = 0x805C;
constexpr uint32_t SCAN_CONTROL = 0x80D0;

constexpr uint32_t DISP_CONTROL_ON = 1u << 0;
constexpr uint32_t DISP_CONTROL_DOUBLE_WIDTH = 1u << 23;
constexpr uint32_t SCAN_CONTROL_TWO_FIELDS = 1u << 4;
// DISP_SIZE after start-up: x = 639, y = 479, modulus 0 (640 x 480).
constexpr uint32_t DISP_SIZE_RESET = 0x77E7F;

// Offsets 0x8000-0x8FFF, little-endian. Offsets past the block read 0 and ignore writes.
extern uint8_t display_regs[DISPLAY_REGS_SIZE];
// The guest framebuffer's bytes per pixel (2 or 4), set by writes to DISP_CONTROL.
extern int8_t bytes_per_pixel;
// Counts reads of POLL_STATUS; every 100th answers 1.
extern uint32_t poll_counter;
// Where the presentation puts the frame in the window; set by writes to DISP_SIZE.
extern HostRect dest_rect;

// The handler of the "Video Regs" row: (offset, value, width in bits, is_read) -> value.
uint32_t video_regs_io(uint32_t offset, uint32_t value, uint8_t width, bool is_read);
uint32_t video_regs_read(uint32_t offset, uint8_t width);
void video_regs_write(uint32_t offset, uint32_t value, uint8_t width);

// The peripheral window at 0x6C00-0x7FFF; both receive the low 8 bits of the offset.
uint32_t peripheral_read(uint8_t index);
void peripheral_write(uint8_t index, uint32_t value);

// The 32-bit register at a handler offset inside the block, read without side effects and
// without counting as a guest access; 0 outside the block. Safe from any thread.
uint32_t display_register(uint32_t offset);
// Stores a 32-bit register inside the block without side effects (start-up values).
void set_display_register(uint32_t offset, uint32_t value);

// bytes_per_pixel and dest_rect as the refresh thread sees them.
int8_t load_bytes_per_pixel();
HostRect load_dest_rect();

// The start-up values: sets bit 0 of DISP_CONTROL (display on) and replaces bits 0-19 of
// DISP_SIZE with DISP_SIZE_RESET, keeping the other bits.
void video_regs_start_values();

// What of the row decides what the guest reads next and what is shown: the register block, the
// pixel size, the status counter and the frame's rectangle.
struct VideoRegsState {
    std::array<uint8_t, DISPLAY_REGS_SIZE> block;
    int8_t bytes_per_pixel;
    uint32_t poll_counter;
    HostRect dest_rect;
};
VideoRegsState video_regs_state();
// Puts a state taken before back, then makes the display again as a write to DISP_CONTROL would:
// one of DISP_SIZE's size, drawn at once, when the display is on; none when it is off.
void restore_video_regs_state(const VideoRegsState& state);

// Back to the state before start-up: block zero, bytes_per_pixel 4, poll_counter 0, dest_rect
// empty. For test fixtures; the running system sets these once.
void video_regs_reset();

}  // namespace talvo
