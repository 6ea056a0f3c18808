#pragma once
// Helpers for tests that drive Qt widgets under the offscreen platform: running a call on a
// worker thread while the GUI thread keeps serving events, acting on the next modal dialog, and
// scratch files.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

namespace talvo {

// Runs `work` on a new thread and serves GUI events until it returns. A call that never returns
// fails the test executable (it cannot be abandoned safely).
void run_beside_gui(const std::function<void()>& work);

// Calls `action` once, on the GUI thread, with the first visible modal widget of this class
// (for example "QMessageBox") that is on top from now on. Checked at every event-loop turn, so it
// also runs inside nested modal loops. Deleting the returned timer (if it is still there)
// withdraws an action whose widget never came, so that it cannot act in a later test.
QPointer<QTimer> when_modal_shown(const char* widget_class, std::function<void(QWidget*)> action);

// Types `text` into `widget` one character at a time, each key event carrying its character as a
// keyboard layout delivers it; unlike QTest::keyClicks, any character, not only ASCII.
void type_text(QWidget* widget, const QString& text);

// Writes `bytes` to `path`, replacing the file.
void write_file(const QString& path, const std::string& bytes);

// An IP.BIN image of `size` bytes (zeros) with `name` (at most 16 bytes) at offset 0x60.
std::string ip_bin_with_name(const std::string& name, size_t size = 0x8000);

}  // namespace talvo
