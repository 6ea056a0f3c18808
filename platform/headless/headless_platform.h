#pragma once
// A backend with no windows: message boxes go to standard error as "Title: text", the emulator
// window is an image in memory, surfaces are memory in a host format chosen up front, and
// nothing ever blocks. Tests drive it directly.
#include <cstdint>
#include <vector>

#include "platform/platform.h"

const Platform* headless_platform();

// The host pixel format of surfaces made from now on (16-bit 5-6-5, 16-bit 5-5-5, 24 or 32 bits).
// Any other bit count makes create_surface fail, as a screen without a usable format would.
void headless_set_host_format(SurfaceFormat format);

// The Loader dialog's answer in headless runs.
void headless_set_loader_choice(const LoaderChoice& choice);

// Queues a key-up for the emulator window, as a user's key press would.
void headless_queue_key_up(uint32_t virtual_key);

// The emulator window as last presented.
WindowImage headless_window_image();

// Whether a surface currently exists (tests check release and creation).
bool headless_surface_exists();
// Number of present calls so far.
int headless_present_count();
// Back to a fresh state: 640 x 480 black window, no surface, no queued keys, 5-6-5 host format.
void headless_reset();
