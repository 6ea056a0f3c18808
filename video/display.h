#pragma once
// Presentation of the guest framebuffer through the platform layer: one off-screen surface in
// the screen's pixel format, filled line by line from video memory and stretched into the
// emulator window.
//
// display_create, display_release and display_redraw each hold display_lock throughout and never
// call one another, so a redraw never sees the surface or the converter half-built. The redraw
// runs on the refresh thread and on the emulation thread.
#include <mutex>

#include "video/line_converters.h"

namespace talvo {

extern std::mutex display_lock;

// Sets the register start-up values (display on, 640 x 480), then starts refresh_thread (once
// per process). It does not create the display.
void display_init();

// Forever: sleep 25 ms, redraw. Runs detached and never keeps the process from ending.
[[noreturn]] void refresh_thread();

// Sizes the emulator window to width x height at (0, 0) (height doubled when SCAN_CONTROL has two
// fields) and makes a surface of that size. When no surface can be made or the screen's format
// has no converter, the display stays absent.
void display_create(int height, int width);
// Releases the surface; the display is absent afterwards. The converter is kept for the next
// display_create.
void display_release();
// Converts the frame the registers describe into the surface and presents it to dest_rect.
void display_redraw();
// Whether the display exists (a surface was made and not released since).
bool display_exists();

// The converter chosen by the last display_create; null while none was chosen.
const LineConverter* current_line_converter();

// Releases the display and forgets the converter: the state before the first display_create.
// For test fixtures; the running system never goes back there.
void display_reset();

}  // namespace talvo
