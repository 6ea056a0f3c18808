#include "video/display.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "memory/memory_map.h"
#include "platform/platform.h"
#include "video/video_regs.h"

namespace talvo {

std::mutex display_lock;

namespace {

constexpr auto REFRESH_PERIOD = std::chrono::milliseconds(25);

// Everything here is touched only under display_lock, apart from `present`, which the register
// handler tests without it.
struct DisplayState {
    std::atomic<bool> present{false};
    int surface_width = 0;
    int surface_height = 0;
    // Chosen per display_create, kept across releases (guest format 2 keeps the previous one).
    const LineConverter* line_converter = nullptr;
};

DisplayState display;
std::once_flag refresh_started;

// One line from vram_buffer at `source` into `row`. A line whose source runs past the end of
// video memory is drawn black rather than read from outside the buffer.
void convert_line(const LineConverter& converter, uint64_t source, uint8_t* row, int pixels)
{
    const uint64_t bytes = static_cast<uint64_t>(pixels) * converter.source_bytes;
    if (source > VRAM_SIZE || bytes > VRAM_SIZE - source) {
        std::memset(row, 0, static_cast<size_t>(pixels) * converter.destination_bytes);
        return;
    }
    converter.convert(vram_buffer + source, row, pixels);
}

}  // namespace

void display_init()
{
    register_io_handler("Video Regs", video_regs_io);
    video_regs_start_values();
    std::call_once(refresh_started, [] {
        try {
            std::thread(refresh_thread).detach();
        } catch (const std::system_error&) {
            // Flips and mode changes still draw; only the periodic redraw is missing.
            std::fprintf(stderr, "talvo: cannot start the display refresh thread\n");
        }
    });
}

void refresh_thread()
{
    for (;;) {
        std::this_thread::sleep_for(REFRESH_PERIOD);
        display_redraw();
    }
}

void display_create(int height, int width)
{
    std::lock_guard guard(display_lock);
    if (display.present) {
        // Callers release first; never leave a surface behind if one did not.
        platform->presentation.release_surface();
        display.present = false;
    }
    if (platform == nullptr) {
        return;
    }
    if (display_register(SCAN_CONTROL) & SCAN_CONTROL_TWO_FIELDS) {
        height *= 2;
    }
    platform->windows.set_window_geometry(0, 0, width, height);

    SurfaceFormat format{0, 0};
    if (width <= 0 || height <= 0 || !platform->presentation.create_surface(width, height, &format)) {
        return;
    }
    const HostFormat host = host_format_of(format);
    if (host == HostFormat::unusable) {
        platform->presentation.release_surface();
        return;
    }
    const uint32_t guest_format = (display_register(DISP_CONTROL) >> 2) & 3;
    display.line_converter = choose_line_converter(host, guest_format, display.line_converter);
    display.surface_width = width;
    display.surface_height = height;
    display.present = true;
}

void display_release()
{
    std::lock_guard guard(display_lock);
    if (display.present) {
        platform->presentation.release_surface();
        display.present = false;
    }
}

void display_redraw()
{
    std::lock_guard guard(display_lock);
    const LineConverter* converter = display.line_converter;
    if (!display.present || converter == nullptr || vram_buffer == nullptr) {
        return;
    }
    // Each register is read once: the emulation thread may rewrite them meanwhile, and every
    // bound below is worked out from these copies.
    const uint32_t control = display_register(DISP_CONTROL);
    if ((control & DISP_CONTROL_ON) == 0) {
        return;
    }
    const int8_t bpp = load_bytes_per_pixel();
    if (bpp != 2 && bpp != 4) {
        return;
    }
    const uint32_t size = display_register(DISP_SIZE);
    const bool two_fields = (display_register(SCAN_CONTROL) & SCAN_CONTROL_TWO_FIELDS) != 0;
    const uint64_t x = size & 0x3FF;
    const uint64_t y = (size >> 10) & 0x3FF;
    const uint64_t modulus = (size >> 20) & 0x3FF;
    const uint64_t stride = bpp * (modulus + x);
    uint64_t source1 = bpp * static_cast<uint64_t>((display_register(DISP_START1) >> 2) & 0x3FFFFF);
    uint64_t source2 = bpp * static_cast<uint64_t>((display_register(DISP_START2) >> 2) & 0x3FFFFF);

    SurfaceGuard lock = platform->presentation.lock_surface();
    if (!lock) {
        return;
    }
    // A DISP_SIZE changed without a resize can ask for wider lines than the surface has.
    const int pixels = static_cast<int>(std::min<uint64_t>(
        {x + 1, static_cast<uint64_t>(display.surface_width),
         static_cast<uint64_t>(lock.pitch() / converter->destination_bytes)}));
    const int rows = display.surface_height;
    auto row = [&](int r) { return lock.pixels() + static_cast<size_t>(r) * lock.pitch(); };

    int r = 0;
    for (uint64_t line = 0; line <= 2 * y && r < rows; line++) {
        convert_line(*converter, source1, row(r), pixels);
        r++;
        if (two_fields) {
            if (r >= rows) {
                break;
            }
            convert_line(*converter, source2, row(r), pixels);
            r++;
            source2 += stride;
        }
        source1 += stride;
    }
    lock = SurfaceGuard();  // unlocked before the copy to the window
    platform->presentation.present(load_dest_rect());
}

bool display_exists() { return display.present; }

void display_reset()
{
    std::lock_guard guard(display_lock);
    if (display.present) {
        platform->presentation.release_surface();
        display.present = false;
    }
    display.line_converter = nullptr;
}

const LineConverter* current_line_converter()
{
    std::lock_guard guard(display_lock);
    return display.line_converter;
}

}  // namespace talvo
