#pragma once
// A backend with no windows: message boxes go to standard error as "Title: text", the emulator
// window is an image in memory, surfaces are memory in a host format chosen up front, and
// nothing ever blocks. Tests drive it directly.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace talvo {

const Platform* headless_platform();

// The screen's pixel format in headless runs: 32 bits (0x00RRGGBB), the format screenshots keep
// without loss.
constexpr SurfaceFormat HEADLESS_DEFAULT_FORMAT{32, 0xFF00};

// The host pixel format of surfaces made from now on: 16-bit 5-6-5 (green mask 0x7E0), 16-bit
// 5-5-5 (0x3E0), 24 or 32 bits. Any other positive bit count still makes a surface and reports
// that format, as a screen in a mode without a converter would.
void headless_set_host_format(SurfaceFormat format);
// While set, create_surface fails, as on a screen that has no memory left for a surface.
void headless_fail_surfaces(bool fail);

// A copy of the current surface's bytes (all zero sizes while there is none).
struct HeadlessSurface {
    int width;
    int height;
    int pitch;
    SurfaceFormat format;
    std::vector<uint8_t> bytes;
};
HeadlessSurface headless_surface();

// The Loader dialog's answer in headless runs.
void headless_set_loader_choice(const LoaderChoice& choice);

// Queues a key-up for a window (the emulator window unless named), as a user's key press would.
void headless_queue_key_up(uint32_t virtual_key, WindowId window = WindowId::emulator);

// The emulator window as last presented.
WindowImage headless_window_image();

// Whether a surface currently exists (tests check release and creation).
bool headless_surface_exists();
// Number of present calls so far.
int headless_present_count();
// The debugger's windows as a console (talvo --debugger --headless). Before it reads each input
// line it prints the views of the shown windows: "== Registers ==" (the items side by side as
// the window places them), "== Debugger ==" (each code line after "> " for the current line, "  "
// for the others) and "== Data ==". A line "[F5]", "[F7]" or "[F8]" queues that key-up in the
// Debugger window; any other line becomes the command box's text and queues Enter; the end of
// input does the same with "X". Appended messages print at once as "message: TEXT". When the
// console reads standard input, Ctrl-C (SIGINT) is a stop request that ends a run as a key-up
// does, and acts as "X" while the console waits for a line.
// The console reads `input` and writes `output` (standard input and output by default).
void headless_set_console(std::istream* input, std::ostream* output);
// The command box's text, as if typed.
void headless_set_command_text(const std::string& text);
// Queues a move of the Data window's scroll bar (0 line up, 1 line down, 2 page up, 3 page down).
void headless_queue_scroll(int code);
// The lines last handed to a window's view, and whether the window is shown.
std::vector<ViewLine> headless_view(WindowId window);
bool headless_window_shown(WindowId window);
// The views as the console prints them.
std::string headless_views_text();

// Back to a fresh state: 640 x 480 black window, no surface, no queued keys, the default host
// format, surfaces that can be made; no debugger views, nothing shown, an empty command box and
// the console on standard input and output.
void headless_reset();

}  // namespace talvo
