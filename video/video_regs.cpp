/*
 * Answers guest reads and writes of the video registers and turns certain register writes into
 * calls that release, create or redraw the host display. A guest access enters through
 * video_regs_io and is routed by offset; writes to the block are stored first, and then
 * mode_change or resize reads the registers back from it. The block is therefore the single source
 * for mode and size, while bytes_per_pixel and dest_rect are values derived from it at the time of
 * a write. Saving, restoring and start-up use the same byte helpers but bypass the write handler,
 * so they trigger none of its side effects.
 */
#include "video/video_regs.h"

#include <atomic>

#include "video/display.h"

namespace talvo {

alignas(4) uint8_t display_regs[DISPLAY_REGS_SIZE];
int8_t bytes_per_pixel = 4;
uint32_t poll_counter = 0;
HostRect dest_rect = {0, 0, 0, 0};

namespace {

constexpr uint32_t POLL_PERIOD = 100;

uint8_t load_byte(uint32_t index)
{
    return std::atomic_ref<uint8_t>(display_regs[index]).load(std::memory_order_relaxed);
}

void store_byte(uint32_t index, uint8_t value)
{
    std::atomic_ref<uint8_t>(display_regs[index]).store(value, std::memory_order_relaxed);
}

// Bytes of an access of the given width; 0 for the 64-bit transfers, which the block neither
// answers nor stores.
int access_bytes(uint8_t width)
{
    switch (width) {
    case 8:
        return 1;
    case 16:
        return 2;
    case 32:
        return 4;
    default:
        return 0;
    }
}

// Little-endian value of `count` bytes from block index `index`; bytes past the block read 0.
uint32_t load_block(uint32_t index, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; i++) {
        // The sum is 64-bit so that an index near the top of the 32-bit range cannot wrap round to
        // the first registers. A 4-byte read at index 4094 takes bytes 4094 and 4095 into bits
        // 0-15 and leaves bits 16-31 zero.
        const uint64_t at = static_cast<uint64_t>(index) + i;
        if (at < DISPLAY_REGS_SIZE) {
            // The byte is widened before the shift because a uint8_t promotes to signed int, where
            // a value of 0x80 or more shifted by 24 would not fit.
            value |= static_cast<uint32_t>(load_byte(static_cast<uint32_t>(at))) << (8 * i);
        }
    }
    return value;
}

// Stores `count` bytes of value from block index `index`; bytes past the block are dropped.
void store_block(uint32_t index, uint32_t value, int count)
{
    for (int i = 0; i < count; i++) {
        const uint64_t at = static_cast<uint64_t>(index) + i;
        if (at < DISPLAY_REGS_SIZE) {
            store_byte(static_cast<uint32_t>(at), static_cast<uint8_t>(value >> (8 * i)));
        }
    }
}

void store_bytes_per_pixel(int8_t value)
{
    std::atomic_ref<int8_t>(bytes_per_pixel).store(value, std::memory_order_relaxed);
}

void store_dest_rect(const HostRect& rect)
{
    std::atomic_ref<int32_t>(dest_rect.left).store(rect.left, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(dest_rect.top).store(rect.top, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(dest_rect.right).store(rect.right, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(dest_rect.bottom).store(rect.bottom, std::memory_order_relaxed);
}

// Both fields hold the size minus one, so the results run from 1 to 1024 and a zero register means
// 1 x 1. For example, 0x3BD3F has 319 in bits 0-9 and 239 in bits 10-19, giving 320 x 240.
int display_width(uint32_t size) { return static_cast<int>(size & 0x3FF) + 1; }
int display_height(uint32_t size) { return static_cast<int>((size >> 10) & 0x3FF) + 1; }

// A write that starts at DISP_CONTROL: new pixel format, then the display is rebuilt and drawn,
// or released when the display is switched off.
void mode_change()
{
    // The whole register is read back rather than taken from the written value, so an 8-bit write
    // is combined with the three bytes already stored. A result of 0x0D means display on with
    // format 3, hence 4 bytes per pixel.
    const uint32_t control = display_register(DISP_CONTROL);
    const uint32_t format = (control >> 2) & 3;
    // Format 2 matches neither branch and keeps the previous pixel size. The size is updated even
    // when the display is being switched off.
    if (format <= 1) {
        store_bytes_per_pixel(2);
    } else if (format == 3) {
        store_bytes_per_pixel(4);
    }
    if ((control & DISP_CONTROL_ON) == 0) {
        if (display_exists()) {
            display_release();
        }
        return;
    }
    if (display_exists()) {
        display_release();
    }
    const uint32_t size = display_register(DISP_SIZE);
    // Height comes first in display_create; both arguments are int, so swapping them would compile
    // unnoticed.
    display_create(display_height(size), display_width(size));
    display_redraw();
}

// A write that starts at DISP_SIZE: new destination rectangle and a new display of that size,
// whether the display is on or not; no redraw.
void resize()
{
    const uint32_t size = display_register(DISP_SIZE);
    int width = display_width(size);
    // The two flags are sampled at this moment and double independently: 640 x 480 with both set
    // gives a 1280 x 960 rectangle and display. Changing a flag later leaves dest_rect alone until
    // DISP_SIZE is written again.
    if (display_register(DISP_CONTROL) & DISP_CONTROL_DOUBLE_WIDTH) {
        width *= 2;
    }
    int height = display_height(size);
    if (display_register(SCAN_CONTROL) & SCAN_CONTROL_TWO_FIELDS) {
        height *= 2;
    }
    store_dest_rect(HostRect{0, 0, width, height});
    if (display_exists()) {
        display_release();
    }
    display_create(height, width);
}

}  // namespace

uint32_t peripheral_read(uint8_t index) { return index == 0 ? 8 : 0; }

void peripheral_write(uint8_t, uint32_t) {}

uint32_t video_regs_read(uint32_t offset, uint8_t width)
{
    // The ranges are tested from the highest base down, because a block offset would also pass the
    // PERIPHERAL_WINDOW test below.
    if (offset >= DISPLAY_REGS_BASE) {
        return load_block(offset - DISPLAY_REGS_BASE, access_bytes(width));
    }
    if (offset >= PERIPHERAL_WINDOW) {
        // Only the low 8 bits select the answer, so it repeats every 256 bytes: 0x6C00, 0x6D00 and
        // so on up to 0x7F00 all read 8.
        return peripheral_read(static_cast<uint8_t>(offset & 0xFF));
    }
    if (offset == FIXED_STATUS) {
        return 8;
    }
    if (offset == POLL_STATUS) {
        poll_counter++;
        // From zero, reads 1 to 99 answer 0 and the 100th answers 1 and restarts the count.
        // Testing with >= lets a restored counter above the period recover on the next read.
        if (poll_counter >= POLL_PERIOD) {
            poll_counter = 0;
            return 1;
        }
        return 0;
    }
    return 0;
}

void video_regs_write(uint32_t offset, uint32_t value, uint8_t width)
{
    if (offset < DISPLAY_REGS_BASE) {
        if (offset >= PERIPHERAL_WINDOW) {
            peripheral_write(static_cast<uint8_t>(offset & 0xFF), value);
        }
        return;
    }
    // Storing must come before the switch, since the handlers take their values from the block and
    // would otherwise act on the old contents.
    store_block(offset - DISPLAY_REGS_BASE, value, access_bytes(width));
    // Side effects follow the first byte written alone: a write that covers a register without
    // starting at it changes the stored value and nothing else.
    switch (offset) {
    case DISP_CONTROL:
        mode_change();
        break;
    case DISP_START1:
        if (display_exists()) {
            display_redraw();
        }
        break;
    case DISP_SIZE:
        resize();
        break;
    default:
        break;
    }
}

uint32_t video_regs_io(uint32_t offset, uint32_t value, uint8_t width, bool is_read)
{
    if (is_read) {
        return video_regs_read(offset, width);
    }
    video_regs_write(offset, value, width);
    return 0;
}

uint32_t display_register(uint32_t offset)
{
    // Without this test the unsigned subtraction below would wrap to a huge index for offsets
    // under the block.
    if (offset < DISPLAY_REGS_BASE) {
        return 0;
    }
    return load_block(offset - DISPLAY_REGS_BASE, 4);
}

void set_display_register(uint32_t offset, uint32_t value)
{
    if (offset >= DISPLAY_REGS_BASE) {
        store_block(offset - DISPLAY_REGS_BASE, value, 4);
    }
}

int8_t load_bytes_per_pixel()
{
    return std::atomic_ref<int8_t>(bytes_per_pixel).load(std::memory_order_relaxed);
}

HostRect load_dest_rect()
{
    return HostRect{
        std::atomic_ref<int32_t>(dest_rect.left).load(std::memory_order_relaxed),
        std::atomic_ref<int32_t>(dest_rect.top).load(std::memory_order_relaxed),
        std::atomic_ref<int32_t>(dest_rect.right).load(std::memory_order_relaxed),
        std::atomic_ref<int32_t>(dest_rect.bottom).load(std::memory_order_relaxed),
    };
}

VideoRegsState video_regs_state()
{
    // The copy is made byte by byte without a lock, so it matches a single moment only if no
    // register write runs meanwhile.
    VideoRegsState state{};
    for (uint32_t i = 0; i < DISPLAY_REGS_SIZE; i++) {
        state.block[i] = load_byte(i);
    }
    state.bytes_per_pixel = load_bytes_per_pixel();
    state.poll_counter = poll_counter;
    state.dest_rect = load_dest_rect();
    return state;
}

void restore_video_regs_state(const VideoRegsState& state)
{
    for (uint32_t i = 0; i < DISPLAY_REGS_SIZE; i++) {
        store_byte(i, state.block[i]);
    }
    store_bytes_per_pixel(state.bytes_per_pixel);
    poll_counter = state.poll_counter;
    store_dest_rect(state.dest_rect);
    // The old display is dropped only after all values are back, and even when the restored state
    // has the display off. The rectangle stays as saved and is not recomputed from DISP_SIZE.
    if (display_exists()) {
        display_release();
    }
    if (display_register(DISP_CONTROL) & DISP_CONTROL_ON) {
        const uint32_t size = display_register(DISP_SIZE);
        display_create(display_height(size), display_width(size));
        display_redraw();
    }
}

void video_regs_start_values()
{
    // These stores do not go through video_regs_write, so setting the on bit here creates no
    // display.
    set_display_register(DISP_CONTROL, display_register(DISP_CONTROL) | DISP_CONTROL_ON);
    set_display_register(DISP_SIZE, (display_register(DISP_SIZE) & ~0xFFFFFu) | DISP_SIZE_RESET);
}

void video_regs_reset()
{
    // Only the stored values are cleared; a display that already exists is not released here.
    for (uint32_t i = 0; i < DISPLAY_REGS_SIZE; i++) {
        store_byte(i, 0);
    }
    store_bytes_per_pixel(4);
    poll_counter = 0;
    store_dest_rect(HostRect{0, 0, 0, 0});
}

}  // namespace talvo
