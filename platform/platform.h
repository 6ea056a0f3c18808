#pragma once
// The layer through which the core reaches windows, dialogs, message boxes, key events and the
// screen. A backend fills in one Platform record and installs it before start-up; the core calls
// only through it. The Qt backend serves the desktop, the headless backend serves tests and
// --headless runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace talvo {

// Virtual-key codes of the key-up events the system reacts to.
namespace virtual_key {
constexpr uint32_t x = 0x58;
constexpr uint32_t f5 = 0x74;
constexpr uint32_t f7 = 0x76;
constexpr uint32_t f8 = 0x77;
constexpr uint32_t enter = 0x0D;
}  // namespace virtual_key

// Pixel format of a display surface: bits per pixel and, for 16 bits, the green mask that tells
// 5-6-5 (0x7E0) from 5-5-5 (0x3E0).
struct SurfaceFormat {
    int bits_per_pixel;
    uint32_t green_mask;
};

// A locked surface: where to write and the pitch. It unlocks the surface when it goes; an empty
// guard (no pixels) means the surface could not be locked now and the frame is skipped.
class SurfaceGuard {
public:
    SurfaceGuard() = default;
    SurfaceGuard(uint8_t* pixels, int pitch, void (*unlock)()) : pixels_(pixels), pitch_(pitch), unlock_(unlock) {}
    SurfaceGuard(SurfaceGuard&& other) noexcept { *this = std::move(other); }
    SurfaceGuard& operator=(SurfaceGuard&& other) noexcept
    {
        if (this != &other) {
            release();
            pixels_ = std::exchange(other.pixels_, nullptr);
            pitch_ = std::exchange(other.pitch_, 0);
            unlock_ = std::exchange(other.unlock_, nullptr);
        }
        return *this;
    }
    SurfaceGuard(const SurfaceGuard&) = delete;
    SurfaceGuard& operator=(const SurfaceGuard&) = delete;
    ~SurfaceGuard() { release(); }

    explicit operator bool() const { return pixels_ != nullptr && pitch_ > 0; }
    uint8_t* pixels() const { return pixels_; }
    int pitch() const { return pitch_; }  // bytes from one row to the next

private:
    void release()
    {
        if (unlock_ != nullptr) {
            unlock_();
        }
        unlock_ = nullptr;
        pixels_ = nullptr;
    }
    uint8_t* pixels_ = nullptr;
    int pitch_ = 0;
    void (*unlock_)() = nullptr;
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

// The windows whose messages the core takes, each by its own queue.
enum class WindowId : uint8_t { emulator, registers, debugger, data, messages };

// The off-screen surface and its presentation in the emulator window.
struct Presentation {
    // Makes an off-screen surface of width x height in the screen's pixel format and reports
    // that format; false when no surface could be made.
    bool (*create_surface)(int width, int height, SurfaceFormat* format);
    void (*release_surface)();
    // Locks the surface for writing until the guard goes.
    SurfaceGuard (*lock_surface)();
    // Stretch-copies the whole surface to a rectangle of the emulator window.
    void (*present)(const HostRect& destination);
    // The emulator window as last presented (for screenshots).
    WindowImage (*capture_window)();
};

// The emulator window and the key-ups of every window.
struct Windows {
    // The borderless "Emulator Window", 640 x 480 at (0, 0), shown and activated.
    void (*create_emulator_window)();
    // Moves the emulator window to (x, y), sizes it and brings it to the top.
    void (*set_window_geometry)(int x, int y, int width, int height);
    // Takes the next waiting key-up of a window. False when none is waiting; never blocks.
    bool (*next_key_up)(WindowId window, uint32_t* virtual_key);
};

// Modal dialogs and boxes.
struct Dialogs {
    // Runs the modal Loader dialog.
    LoaderChoice (*run_loader_dialog)();
    // A modal message box with the error icon, owned by the emulator window; returns once the
    // user has closed it.
    void (*message_box)(const char* title, const char* text);
};

// One line of a debugger view: its text at pixel (x, y) of the view, white on black, or black
// on white when inverted (the current code line).
struct ViewLine {
    int x;
    int y;
    std::string text;
    bool inverted = false;
};

// The debugger's four windows: "Registers", "Debugger" (with the command box), "Data" (with its
// scroll bar) and "Messages". Views are text computed on the emulation thread and handed over;
// the backend paints the lines it was last given, so painting never reads guest state.
struct DebuggerWindows {
    // Creates the four windows, owned by the emulator window, all hidden.
    void (*open)();
    void (*set_shown)(WindowId window, bool shown);
    void (*activate)(WindowId window);
    // Replaces the lines of the view of `window` (registers, debugger or data).
    void (*show_view)(WindowId window, const std::vector<ViewLine>& lines);
    // Appends a line to the Messages list (never sorted).
    void (*append_message)(const char* line);
    // The command box's text (at most 99 characters), and emptying it.
    std::string (*command_text)();
    void (*clear_command)();
    // Takes the next waiting move of the Data window's scroll bar: 0 line up, 1 line down,
    // 2 page up, 3 page down. False when none is waiting; never blocks.
    bool (*next_scroll)(int* code);
    // Waits until a key-up or a scroll is waiting in any window, or SIGINT or SIGTERM came.
    // Without windows this reads the next action from standard input (and shows the views first).
    void (*wait_for_input)();
    // Takes a stop asked for outside the windows (Ctrl-C at the console), which ends a run,
    // run-to or step-over as a key-up does. False when none is waiting; never blocks.
    bool (*take_stop_request)();
};

// A backend fills one of these with designated initializers and installs it before start-up.
struct Platform {
    Presentation presentation;
    Windows windows;
    Dialogs dialogs;
    DebuggerWindows debugger;  // null routines where a backend has no debugger windows yet
    // Ends the process with the exit code, the way the backend ends cleanly. Called by the entry
    // point only, once the run-end work is done; the core never ends the process. It does not
    // return (the attribute cannot be put on a function pointer).
    void (*exit_process)(int code);
};

// The remote debugger's line to its one client. Reads never block the emulation thread.
class DebugConnection {
public:
    virtual ~DebugConnection() = default;
    // Takes up to `size` bytes that have arrived: their count, 0 when none are waiting, -1 once
    // the client has closed the connection (or it failed).
    virtual long read_some(uint8_t* buffer, size_t size) = 0;
    // Waits up to timeout_ms for bytes or the close to arrive; true when one has.
    virtual bool wait_readable(int timeout_ms) = 0;
    // Sends every byte; false when the client has gone.
    virtual bool write_all(const char* data, size_t size) = 0;
};

// A listening socket for the remote debugger, on 127.0.0.1 only.
class DebugListener {
public:
    virtual ~DebugListener() = default;
    // The port listened on (the one picked when 0 was asked for).
    virtual uint16_t port() const = 0;
    // Waits up to timeout_ms for a client to knock; true when one has (or listening failed, which
    // accept_client then reports).
    virtual bool wait_for_client(int timeout_ms) = 0;
    // Waits for a client and stops listening, so that a second client is refused. Null when the
    // wait failed.
    virtual std::unique_ptr<DebugConnection> accept_client() = 0;
};

// Listens on 127.0.0.1:port (0 picks a free port). Null, with the reason in `error`, when the
// port cannot be had.
std::unique_ptr<DebugListener> listen_on_loopback(uint16_t port, std::string* error);

// The installed backend; set once before start-up.
extern const Platform* platform;
void install_platform(const Platform* backend);

// Takes the emulator window's key-ups: true at a key-up of X (the run ends); every other key is
// dropped, and the keys after an X stay queued. Also true once SIGINT or SIGTERM came, which end
// the run as X does (end_signals.h). False while no backend is installed and no signal came.
bool key_x_released();

}  // namespace talvo
