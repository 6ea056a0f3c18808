#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/end_signals.h"
#include "platform/qt/debugger_input.h"
#include "platform/qt/debugger_windows.h"
#include "platform/qt/emulator_window.h"
#include "platform/qt/gui_thread.h"
#include "platform/qt/loader_dialog.h"
#include "platform/qt/window_state.h"

namespace talvo {

namespace {

struct QtBackendState {
    SurfaceFormat screen_format{32, 0xFF00};  // read once on the GUI thread
    EmulatorWindow* window = nullptr;          // GUI thread only
    std::atomic<bool> repaint_posted{false};
};

QtBackendState backend_state;

void create_emulator_window()
{
    window_reset_picture(640, 480);
    run_on_gui_thread([] {
        if (backend_state.window == nullptr) {
            backend_state.window = new EmulatorWindow;
        }
        EmulatorWindow* window = backend_state.window;
        window->setGeometry(0, 0, 640, 480);
        window->show();
        window->raise();
        window->activateWindow();
        window->update();
    });
}

void set_window_geometry(int x, int y, int width, int height)
{
    // The picture takes its new size at once, so that the next frame is drawn at that size.
    window_reset_picture(width, height);
    post_to_gui_thread([x, y, width, height] {
        EmulatorWindow* window = backend_state.window;
        if (window == nullptr) {
            return;
        }
        window->setGeometry(x, y, std::clamp(width, 1, MAX_WINDOW_SIDE), std::clamp(height, 1, MAX_WINDOW_SIDE));
        window->show();
        window->raise();
        window->update();
    });
}

// The emulator window's key-ups wait in its own queue, the debugger windows' in theirs.
bool next_key_up(WindowId window, uint32_t* virtual_key)
{
    return window == WindowId::emulator ? window_take_key_up(virtual_key) : debugger_take_key_up(window, virtual_key);
}

LoaderChoice run_loader_dialog()
{
    LoaderChoice choice{false, "", false, false};
    run_on_gui_thread([&choice] {
        if (end_signal() != 0) {
            return;  // the run is ending: as "Exit"
        }
        LoaderDialog dialog(backend_state.window);
        // Its place is the top-left corner of its owner, the emulator window.
        dialog.move(backend_state.window != nullptr ? backend_state.window->pos() : QPoint(0, 0));
        dialog.exec();
        choice = dialog.choice();
    });
    return choice;
}

void message_box(const char* title, const char* text)
{
    const QString box_title = QString::fromUtf8(title);
    const QString box_text = QString::fromUtf8(text);
    run_on_gui_thread([&] {
        if (end_signal() != 0) {
            return;  // the run is ending: no one is to wait for a box
        }
        // Owned by the emulator window, as the Loader is: the box opens over it and goes with it,
        // rather than loose in the middle of the screen.
        QMessageBox box(QMessageBox::Critical, box_title, box_text, QMessageBox::Ok, backend_state.window);
        box.exec();
    });
}

bool create_surface(int width, int height, SurfaceFormat* format)
{
    if (!window_create_surface(width, height, backend_state.screen_format)) {
        return false;
    }
    *format = backend_state.screen_format;
    return true;
}

void release_surface() { window_release_surface(); }

SurfaceGuard lock_surface() { return window_lock_surface(); }

void present(const HostRect& destination)
{
    window_present(destination);
    // One repaint request at a time: frames that come faster than the GUI thread paints are
    // folded into the next paint instead of piling up in its queue.
    if (!backend_state.repaint_posted.exchange(true)) {
        post_to_gui_thread([] {
            backend_state.repaint_posted = false;
            if (backend_state.window != nullptr) {
                backend_state.window->update();
            }
        });
    }
}

WindowImage capture_window() { return window_capture(); }

[[noreturn]] void exit_process(int code)
{
    // Ends at once from whichever thread asks: the GUI thread, the refresh thread and any
    // waiting dialog go with the process, and no destructor runs under their feet.
    std::fflush(nullptr);
    std::_Exit(code);
}

const Platform backend = {
    .presentation =
        {
            .create_surface = create_surface,
            .release_surface = release_surface,
            .lock_surface = lock_surface,
            .present = present,
            .capture_window = capture_window,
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
    .debugger = qt_debugger_windows(),
    .exit_process = exit_process,
};

}  // namespace

void qt_watch_end_signals()
{
    const int descriptor = end_signal_wake_fd();
    if (descriptor < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, QApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        // The descriptor stays readable; once is enough.
        notifier->setEnabled(false);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) {
                dialog->reject();
            }
        }
    });
}

void qt_backend_start()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    backend_state.screen_format = surface_format_for_depth(screen != nullptr ? screen->depth() : 32);
    window_reset_picture(640, 480);
}

const Platform* qt_backend() { return &backend; }

QWidget* qt_emulator_window() { return backend_state.window; }

}  // namespace talvo
