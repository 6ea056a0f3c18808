/*
 * Carries the emulation thread's requests to the debugger's four dialogs and hands the user's
 * input back. Opening, showing, activating and clearing run as closures on the GUI thread, which
 * alone touches the dialog pointers. Views and messages are instead stored in shared state first,
 * and a single posted turn of the GUI thread then picks up whatever has gathered. Input goes the
 * other way through the queues of debugger_input, without touching a widget. Until the windows
 * have been opened, requests to show or activate them do nothing.
 */
#include "platform/qt/debugger_windows.h"

#include <QLineEdit>
#include <QListWidget>

#include <array>
#include <atomic>
#include <mutex>
#include <string_view>

#include "platform/qt/debugger_dialog.h"
#include "platform/qt/debugger_input.h"
#include "platform/qt/dialog_builder.h"
#include "platform/qt/gui_thread.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/view_widget.h"

namespace talvo {

namespace {

// The windows with a view, in WindowId order.
constexpr std::array<WindowId, 3> view_windows = {WindowId::registers, WindowId::debugger, WindowId::data};

// The dialogs keep pointers to `views`, so this state has to outlive them; it is a static object
// for that reason as well.
struct QtDebuggerState {
    // GUI thread only, in the order Registers, Debugger, Data, Messages.
    std::array<DebuggerDialog*, 4> windows{};

    // Any thread.
    std::array<ViewText, 3> views;
    // True from the moment a repaint is posted until the GUI thread starts on it; one flag for
    // each entry of `views`.
    std::array<std::atomic<bool>, 3> repaint_posted{};

    // Guards `waiting_messages` and `messages_posted` together, so that a line is never queued
    // without a turn on its way to collect it.
    std::mutex messages_lock;
    std::vector<std::string> waiting_messages;
    bool messages_posted = false;
};

QtDebuggerState state;

// Index into `windows`; -1 for the emulator window.
int window_index(WindowId window)
{
    switch (window) {
    case WindowId::registers: return 0;
    case WindowId::debugger: return 1;
    case WindowId::data: return 2;
    case WindowId::messages: return 3;
    case WindowId::emulator: return -1;
    }
    return -1;
}

// Index into `views`; -1 for a window without a view.
int view_index(WindowId window)
{
    const int index = window_index(window);
    // Works because the windows with a view come first in window_index: Data is 2 and passes,
    // Messages is 3 and gives -1.
    return index >= 0 && index < static_cast<int>(view_windows.size()) ? index : -1;
}

DebuggerDialog* window_of(WindowId window)
{
    const int index = window_index(window);
    return index >= 0 ? state.windows[index] : nullptr;
}

// Null until the windows are created. GUI thread only, as it reads `windows`.
QListWidget* message_list()
{
    DebuggerDialog* window = state.windows[window_index(WindowId::messages)];
    return window != nullptr ? dialog_control<QListWidget>(window, MESSAGES_LIST) : nullptr;
}

void create_windows()
{
    QWidget* owner = qt_emulator_window();
    const struct {
        WindowId id;
        const DebuggerDialogLayout& layout;
    } windows[] = {
        {WindowId::registers, registers_window_layout},
        {WindowId::debugger, debugger_window_layout},
        {WindowId::data, data_window_layout},
        {WindowId::messages, messages_window_layout},
    };
    // The layouts' offsets count from the owner's corner; without an owner they count from the
    // screen's origin.
    const QPoint corner = owner != nullptr ? owner->pos() : QPoint(0, 0);
    for (const auto& [id, layout] : windows) {
        const int view = view_index(id);
        auto* window = new DebuggerDialog(id, layout, view >= 0 ? &state.views[view] : nullptr, owner);
        window->move(corner + window->offset_from_owner());
        state.windows[window_index(id)] = window;
    }
}

void open()
{
    run_on_gui_thread([] {
        // The first entry stands for all four, since create_windows fills them in one go; a second
        // open keeps the existing windows.
        if (state.windows[0] == nullptr) {
            create_windows();
        }
    });
}

void set_shown(WindowId window, bool shown)
{
    run_on_gui_thread([window, shown] {
        if (DebuggerDialog* dialog = window_of(window)) {
            dialog->setVisible(shown);
        }
    });
}

void activate(WindowId window)
{
    run_on_gui_thread([window] {
        if (DebuggerDialog* dialog = window_of(window)) {
            dialog->raise();
            dialog->activateWindow();
        }
    });
}

void show_view(WindowId window, const std::vector<ViewLine>& lines)
{
    const int index = view_index(window);
    if (index < 0) {
        return;
    }
    // The new lines must be in place before the flag is tested: if a repaint is already posted,
    // that one has to find them.
    state.views[index].replace(lines);
    // One repaint request at a time: views handed over faster than the GUI thread paints are
    // folded into the next paint.
    if (!state.repaint_posted[index].exchange(true)) {
        post_to_gui_thread([window, index] {
            // Cleared before the update, so that lines handed over from here on post a repaint of
            // their own instead of relying on this one.
            state.repaint_posted[index] = false;
            DebuggerDialog* dialog = window_of(window);
            if (QWidget* view = dialog != nullptr ? dialog->findChild<QWidget*>("view") : nullptr) {
                view->update();
            }
        });
    }
}

// A report as one row of the list: without the line end some reports carry, which would make
// its row two lines tall.
QString list_row_text(std::string_view line)
{
    // Strips every trailing line end, so "ready\r\n" becomes "ready"; one in the middle of the
    // text stays.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

// Moves the waiting lines into the list, on the GUI thread.
void add_waiting_messages()
{
    std::vector<std::string> lines;
    {
        std::lock_guard guard(state.messages_lock);
        // Swapping takes all the lines at once and keeps the lock short: append_message need not
        // wait while rows are added. The flag falls under the same lock, so a line arriving later
        // posts a new turn.
        lines.swap(state.waiting_messages);
        state.messages_posted = false;
    }
    QListWidget* list = message_list();
    // Lines that arrive before the windows exist are dropped here, not kept for later.
    if (list == nullptr) {
        return;
    }
    for (const std::string& line : lines) {
        list->addItem(list_row_text(line));
    }
    // With 9,998 rows and 5 new lines the count is 10,003, so 3 rows go from the top. A negative
    // excess removes nothing. takeItem hands over ownership, hence the delete.
    const int excess = list->count() - MAX_MESSAGE_LINES;
    for (int i = 0; i < excess; i++) {
        delete list->takeItem(0);
    }
}

void append_message(const char* line)
{
    std::lock_guard guard(state.messages_lock);
    state.waiting_messages.emplace_back(line);
    // The same limit holds while lines wait, so a busy GUI thread cannot let them pile up; older
    // ones would be cut from the list anyway.
    if (state.waiting_messages.size() > MAX_MESSAGE_LINES) {
        state.waiting_messages.erase(state.waiting_messages.begin());
    }
    // Lines that come faster than the GUI thread adds them wait together for one turn of it.
    if (!state.messages_posted) {
        state.messages_posted = true;
        post_to_gui_thread(add_waiting_messages);
    }
}

std::string command_text() { return debugger_command_text(); }

void clear_command()
{
    run_on_gui_thread([] {
        DebuggerDialog* window = state.windows[window_index(WindowId::debugger)];
        if (auto* box = window != nullptr ? dialog_control<QLineEdit>(window, DEBUGGER_COMMAND_BOX) : nullptr) {
            box->clear();
        }
    });
    // Clearing the box already empties the stored text through its textChanged signal; this covers
    // the case where no box exists or it was already empty.
    debugger_set_command_text("");
}

bool next_scroll(int* code) { return debugger_take_scroll(code); }

void wait_for_input() { debugger_wait_for_input(); }

// The windows' keys are their only way to stop a run.
bool take_stop_request() { return false; }

}  // namespace

// The designated initializers must follow the order in which DebuggerWindows declares its fields.
DebuggerWindows qt_debugger_windows()
{
    return DebuggerWindows{
        .open = open,
        .set_shown = set_shown,
        .activate = activate,
        .show_view = show_view,
        .append_message = append_message,
        .command_text = command_text,
        .clear_command = clear_command,
        .next_scroll = next_scroll,
        .wait_for_input = wait_for_input,
        .take_stop_request = take_stop_request,
    };
}

QDialog* qt_debugger_window(WindowId window) { return window_of(window); }

std::vector<ViewLine> qt_debugger_view_lines(WindowId window)
{
    const int index = view_index(window);
    return index >= 0 ? state.views[index].copy() : std::vector<ViewLine>{};
}

// Hides the dialogs directly, so it belongs on the GUI thread. The windows stay created, and a
// later open reuses them.
void qt_debugger_windows_reset()
{
    for (DebuggerDialog* window : state.windows) {
        if (window != nullptr) {
            window->hide();
        }
    }
    for (ViewText& view : state.views) {
        view.replace({});
    }
    {
        std::lock_guard guard(state.messages_lock);
        // `messages_posted` is left alone: a turn already posted still runs, finds no lines and
        // clears the flag itself.
        state.waiting_messages.clear();
    }
    if (QListWidget* list = message_list()) {
        list->clear();
    }
    clear_command();
    debugger_input_reset();
}

}  // namespace talvo
