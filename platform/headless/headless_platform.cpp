/*
 * Emulates a window and a display surface in plain memory and offers them to the core as a table
 * of routines. A surface is created in the configured host format, written through the pointer
 * from lock_surface, and then scaled and converted by present into 0x00RRGGBB window pixels, which
 * screenshots and tests copy out. Key-ups wait in queues that tests and the console fill and the
 * core empties. All of this lives in one state object behind one mutex, while the debugger entries
 * of the table go to the console, which has its own state and lock.
 */
#include "platform/headless/headless_platform.h"

#include "platform/headless/headless_console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace talvo {

namespace {

struct HeadlessState {
    std::mutex lock;  // presentation runs on the refresh thread too
    SurfaceFormat host_format = HEADLESS_DEFAULT_FORMAT;
    bool fail_surfaces = false;
    // Until a choice is set, the dialog answers as if the user had left it without running
    // anything.
    LoaderChoice loader_choice{false, "", true, false};
    std::array<std::deque<uint32_t>, 5> key_ups;  // one queue per WindowId

    int window_width = 640;
    int window_height = 480;
    // Empty while nothing has been presented since the window was made or sized: a black
    // window. A run that never presents (most headless runs) never pays for its 1.2 MB.
    std::vector<uint32_t> window_pixels;

    // The fields below mean something only while this is true; readers test it first, because
    // release and reset leave the old sizes and format in place.
    bool surface_exists = false;
    int surface_width = 0;
    int surface_height = 0;
    int surface_pitch = 0;
    SurfaceFormat surface_format{0, 0};
    std::vector<uint8_t> surface_pixels;
    int present_count = 0;
};

// Never destroyed: the refresh thread may still present while the process runs its exit
// handlers.
HeadlessState& state()
{
    static HeadlessState* instance = new HeadlessState;
    return *instance;
}

// Bytes per pixel of a surface in this format; formats below 8 bits still get a byte.
int surface_bytes(const SurfaceFormat& format) { return std::max(1, (format.bits_per_pixel + 7) / 8); }

// Widens a surface pixel to 0x00RRGGBB by shifting each channel to the top of its byte and leaving
// the low bits zero, so 5-6-5 white, 0xFFFF, becomes 0xF8FCF8. Depths other than 16, 24 and 32
// bits come out black.
uint32_t surface_pixel_to_rgb(const uint8_t* p, const SurfaceFormat& format)
{
    switch (format.bits_per_pixel) {
    case 16: {
        uint32_t w = p[0] | (p[1] << 8);
        uint32_t r, g, b;
        // Only this exact mask selects 5-5-5; any other mask at 16 bits is read as 5-6-5.
        if (format.green_mask == 0x3E0) {
            r = (w >> 10) & 0x1F;
            g = (w >> 5) & 0x1F;
            b = w & 0x1F;
            return (r << 19) | (g << 11) | (b << 3);
        }
        r = (w >> 11) & 0x1F;
        g = (w >> 5) & 0x3F;
        b = w & 0x1F;
        return (r << 19) | (g << 10) | (b << 3);
    }
    case 24:
    case 32:
        // Bytes lie in memory as blue, green, red; the fourth byte of a 32-bit pixel is ignored.
        return p[0] | (p[1] << 8) | (p[2] << 16);
    default:
        return 0;
    }
}

void create_emulator_window()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.window_width = 640;
    s.window_height = 480;
    s.window_pixels.clear();
}

// The position is ignored, as the image has no place on a screen. Sizes are limited to 0 to 4096,
// which bounds the allocation present makes later.
void set_window_geometry(int, int, int width, int height)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    width = std::clamp(width, 0, 4096);
    height = std::clamp(height, 0, 4096);
    s.window_width = width;
    s.window_height = height;
    // The old pixels were laid out for the old width, so they are dropped instead of being reused.
    s.window_pixels.clear();
}

bool next_key_up(WindowId window, uint32_t* virtual_key)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    auto& queue = s.key_ups[static_cast<size_t>(window)];
    if (queue.empty()) {
        return false;
    }
    *virtual_key = queue.front();
    queue.pop_front();
    return true;
}

// The answer is not used up: each call returns the same choice until another is set.
LoaderChoice run_loader_dialog()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.loader_choice;
}

void message_box(const char* title, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
}

// On failure neither `format` nor a surface made earlier is touched. On success the new surface
// replaces the earlier one and starts zeroed.
bool create_surface(int width, int height, SurfaceFormat* format)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    // The surface keeps its own copy of the format, so a later change of host format affects only
    // surfaces made after it.
    const SurfaceFormat f = s.host_format;
    if (s.fail_surfaces || f.bits_per_pixel <= 0 || width <= 0 || height <= 0 || width > 4096 ||
        height > 4096) {
        return false;
    }
    s.surface_exists = true;
    s.surface_width = width;
    s.surface_height = height;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and get a pitch
    // of 16.
    s.surface_pitch = ((width * surface_bytes(f)) + 3) & ~3;
    s.surface_format = f;
    s.surface_pixels.assign(static_cast<size_t>(s.surface_pitch) * height, 0);
    *format = f;
    return true;
}

void release_surface()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.surface_exists = false;
    s.surface_pixels.clear();
    s.surface_pixels.shrink_to_fit();
}

void unlock_surface() {}

// The mutex is held only while the guard is built, not for the guard's life. The pixel pointer
// holds until the surface is next created, released or reset.
SurfaceGuard lock_surface()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (!s.surface_exists) {
        return SurfaceGuard();
    }
    return SurfaceGuard(s.surface_pixels.data(), s.surface_pitch, unlock_surface);
}

void present(const HostRect& destination)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    // Counts calls, including those that draw nothing for want of a surface or a non-empty
    // rectangle.
    s.present_count++;
    if (!s.surface_exists) {
        return;
    }
    const int dest_width = destination.right - destination.left;
    const int dest_height = destination.bottom - destination.top;
    if (dest_width <= 0 || dest_height <= 0) {
        return;
    }
    // The first present after a size change allocates the black image; parts outside the
    // destination keep their earlier contents.
    if (s.window_pixels.empty()) {
        s.window_pixels.assign(static_cast<size_t>(s.window_width) * s.window_height, 0);
    }
    const int bytes = surface_bytes(s.surface_format);
    // The loops cover only the part of the destination inside the window, but offsets are measured
    // from its unclipped edge, so a rectangle starting at -10 shows the surface from 10
    // destination pixels in.
    for (int y = std::max(0, destination.top); y < std::min(destination.bottom, s.window_height); y++) {
        const int source_y = static_cast<int>(static_cast<int64_t>(y - destination.top) * s.surface_height / dest_height);
        const uint8_t* row = s.surface_pixels.data() + static_cast<size_t>(source_y) * s.surface_pitch;
        for (int x = std::max(0, destination.left); x < std::min(destination.right, s.window_width); x++) {
            // Nearest-pixel scaling, rounding down: a 640-wide surface stretched to 1280 puts
            // source column 50 at offset 101. The offset stays below dest_width, so the result
            // stays below surface_width; 64 bits keep the product from overflowing.
            const int source_x = static_cast<int>(static_cast<int64_t>(x - destination.left) * s.surface_width / dest_width);
            s.window_pixels[static_cast<size_t>(y) * s.window_width + x] =
                surface_pixel_to_rgb(row + static_cast<size_t>(source_x) * bytes, s.surface_format);
        }
    }
}

[[noreturn]] void exit_process(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

// Designated initializers must follow the order in which platform.h declares the members.
const Platform backend = {
    .presentation =
        {
            .create_surface = create_surface,
            .release_surface = release_surface,
            .lock_surface = lock_surface,
            .present = present,
            .capture_window = headless_window_image,
        },
    .windows =
        {
            .create_emulator_window = create_emulator_window,
            .set_window_geometry = set_window_geometry,
            .next_key_up = next_key_up,
        },
    .dialogs =
        {
            .run_loader_dialog = run_loader_dialog,
            .message_box = message_box,
        },
    .debugger =
        {
            .open = console_open,
            .set_shown = console_set_shown,
            .activate = console_activate,
            .show_view = console_show_view,
            .append_message = console_append_message,
            .command_text = console_command_text,
            .clear_command = console_clear_command,
            .next_scroll = console_next_scroll,
            .wait_for_input = console_wait_for_input,
            .take_stop_request = console_take_stop_request,
        },
    .exit_process = exit_process,
};

}  // namespace

const Platform* headless_platform() { return &backend; }

void headless_set_host_format(SurfaceFormat format)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.host_format = format;
}

void headless_set_loader_choice(const LoaderChoice& choice)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.loader_choice = choice;
}

// Also how the console delivers its input: it queues a function key, or Enter after setting the
// command text, for the debugger window.
void headless_queue_key_up(uint32_t virtual_key, WindowId window)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.key_ups[static_cast<size_t>(window)].push_back(virtual_key);
}

WindowImage headless_window_image()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    // Nothing presented yet: builds the black image for the caller without storing it, so the
    // pixel count still matches width x height.
    if (s.window_pixels.empty()) {
        return WindowImage{s.window_width, s.window_height,
                           std::vector<uint32_t>(static_cast<size_t>(s.window_width) * s.window_height, 0)};
    }
    return WindowImage{s.window_width, s.window_height, s.window_pixels};
}

void headless_fail_surfaces(bool fail)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.fail_surfaces = fail;
}

HeadlessSurface headless_surface()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (!s.surface_exists) {
        return HeadlessSurface{0, 0, 0, SurfaceFormat{0, 0}, {}};
    }
    return HeadlessSurface{s.surface_width, s.surface_height, s.surface_pitch, s.surface_format, s.surface_pixels};
}

bool headless_surface_exists()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.surface_exists;
}

int headless_present_count()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.present_count;
}

void headless_reset()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.host_format = HEADLESS_DEFAULT_FORMAT;
    s.fail_surfaces = false;
    for (auto& queue : s.key_ups) {
        queue.clear();
    }
    s.window_width = 640;
    s.window_height = 480;
    s.window_pixels.clear();
    s.surface_exists = false;
    s.surface_pixels.clear();
    s.present_count = 0;
    // Takes the console's lock while this one is held. The console calls into this state only
    // after dropping its own lock; the opposite nesting could deadlock.
    console_reset();
}

}  // namespace talvo
