#pragma once
// What the emulator window shares between threads: its picture as last presented, the off-screen
// surface the display converts guest lines into, and the key-ups waiting for the emulation
// thread. Every routine here may be called from any thread; none of them touches a widget.
#include <QImage>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace talvo {

struct WindowState {
    std::mutex lock;
    QImage picture;  // the window's contents, RGB32

    bool surface_exists = false;
    SurfaceFormat surface_format{32, 0xFF00};
    int surface_width = 0;
    int surface_height = 0;
    int surface_pitch = 0;
    std::vector<uint8_t> surface_pixels;

    std::deque<uint32_t> key_ups;
};

extern WindowState window_state;

// The surface format for a screen of this colour depth: 5-6-5 for 16, 5-5-5 for 15, otherwise
// 32 bits (a 24-bit screen keeps its pixels in 32-bit words).
SurfaceFormat surface_format_for_depth(int depth);

// The largest window or surface side accepted; anything larger is clamped or refused.
constexpr int MAX_WINDOW_SIDE = 4096;

// A black picture of this size (clamped to 0 .. MAX_WINDOW_SIDE).
void window_reset_picture(int width, int height);

// Surface of width x height in `format` (16-bit 5-6-5 or 5-5-5, 24 or 32 bits). False, with no
// surface, for other formats or sizes outside 1 .. MAX_WINDOW_SIDE.
bool window_create_surface(int width, int height, SurfaceFormat format);
void window_release_surface();
SurfaceGuard window_lock_surface();

// Stretch-copies the whole surface into `destination` of the picture (window coordinates,
// nearest pixel); parts outside the picture are clipped, the rest of the picture is kept.
void window_present(const HostRect& destination);

// The picture as 0x00RRGGBB pixels.
WindowImage window_capture();

// Key-ups of the emulator window, oldest first.
void window_push_key_up(uint32_t virtual_key);
bool window_take_key_up(uint32_t* virtual_key);

// Back to no surface, no keys and a black 640 x 480 picture (tests).
void window_state_reset();

}  // namespace talvo
