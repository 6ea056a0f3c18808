#include "debugger/message_log.h"

#include <cctype>

#include "base/run_flags.h"
#include "debugger/views.h"
#include "platform/platform.h"

namespace talvo {

namespace {

std::deque<std::string> lines;

bool command_box_says_stop()
{
    const std::string text = platform->debugger.command_text();
    return !text.empty() && std::toupper(static_cast<unsigned char>(text[0])) == 'S';
}

// Gives the user a moment, at every report, to stop a run by typing "S" in the command box.
// The key-ups taken here are used up; the box is not cleared.
void take_stop_keys()
{
    uint32_t key = 0;
    for (;;) {
        const bool key_up = platform->windows.next_key_up(WindowId::messages, &key) ||
                            platform->windows.next_key_up(WindowId::debugger, &key);
        if (!key_up) {
            return;
        }
        if (command_box_says_stop()) {
            request_stop(StopReason::debugger_stop);
        }
    }
}

}  // namespace

void install_message_log() { set_message_sink(debugger_log_message); }

void debugger_log_message(const char* text)
{
    // Reports caused by the views' own reads are dropped, so a refresh never re-enters itself.
    if (refresh_busy) {
        return;
    }
    if (windows_absent || !show_messages) {
        return;
    }
    lines.emplace_back(text);
    if (lines.size() > MESSAGE_LOG_CAP) {
        lines.pop_front();
    }
    platform->debugger.append_message(text);
    debugger_refresh();
    take_stop_keys();
}

const std::deque<std::string>& message_log_lines() { return lines; }

void clear_message_log() { lines.clear(); }

}  // namespace talvo
