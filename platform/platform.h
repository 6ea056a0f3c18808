#pragma once
// The layer through which the core reaches windows, dialogs, message boxes, key events and the
// screen. A backend fills in one Platform record and installs it before start-up; the core calls
// only through it. The Qt backend serves the desktop, the headless backend serves tests and
// --headless runs.
#include <cstdint>
#include <string>
#include <vector>

// Virtual-key codes of the key-up events the system reacts to.
constexpr uint32_t KEY_X = 0x58;
constexpr uint32_t KEY_F5 = 0x74;
constexpr uint32_t KEY_F7 = 0x76;
constexpr uint32_t KEY_F8 = 0x77;
constexpr uint32_t KEY_ENTER = 0x0D;

// Pixel format of a display surface: bits per pixel and, for 16 bits, the green mask that tells
// 5-6-5 (0x7E0) from 5-5-5 (0x3E0).
struct SurfaceFormat {
    int bits_per_pixel;
    uint32_t green_mask;
};

struct SurfaceLock {
    uint8_t* pixels;
    int pitch;  // bytes from one row to the next
};

struct HostRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The emulator window's contents as last presented: width x height pixels, 0x00RRGGBB each.
struct WindowImage {
    int width;
    int height;
    std::vector<uint32_t> pixels;
};

// What the user chose in the Loader dialog.
struct LoaderChoice {
    bool run;  // false: "Exit", Esc or the close box
    std::string ip_bin_path;
    bool scrambled;
    bool debugger;
};

struct Platform {
    // The borderless "Emulator Window", 640 x 480 at (0, 0), shown and activated.
    void (*create_emulator_window)();
    // Moves the emulator window to (x, y), sizes it and brings it to the top.
    void (*set_window_geometry)(int x, int y, int width, int height);
    // Takes the next waiting key-up of the emulator window. False when none is waiting.
    bool (*next_key_up)(uint32_t* virtual_key);
    // Runs the modal Loader dialog.
    LoaderChoice (*run_loader_dialog)();
    // A modal message box with the error icon; returns once the user has closed it.
    void (*message_box)(const char* title, const char* text);

    // Presentation. create_surface makes an off-screen surface of width x height in the screen's
    // pixel format and reports that format; false when no surface could be made.
    bool (*create_surface)(int width, int height, SurfaceFormat* format);
    void (*release_surface)();
    // Locks the surface for writing. False when it cannot be locked now (the frame is skipped).
    bool (*lock_surface)(SurfaceLock* lock);
    void (*unlock_surface)();
    // Stretch-copies the whole surface to a rectangle of the emulator window.
    void (*present)(const HostRect& destination);

    // The emulator window as last presented (for screenshots).
    WindowImage (*capture_window)();

    // Ends the process with the exit code, the way the backend ends cleanly. The core calls
    // end_process (shell/run_flags.h), which runs the exit hooks first.
    [[noreturn]] void (*exit_process)(int code);
};

// The installed backend; set once before start-up.
extern const Platform* platform;
void install_platform(const Platform* backend);
