// The console: one action per input line ("[F5]", "[F7]", "[F8]" press those keys in the
// Debugger window; any other line is typed into the command box and entered), and the views
// printed before each line is read. End of input, or Ctrl-C while a line is awaited, enters "X".
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>

#include "platform/headless/console_interrupt.h"
#include "platform/headless/headless_console.h"
#include "platform/headless/headless_platform.h"

namespace talvo {

namespace {

struct ConsoleState {
    std::mutex lock;
    std::istream* input = &std::cin;
    std::ostream* output = &std::cout;
    std::array<std::vector<ViewLine>, 5> views;  // by WindowId
    std::array<bool, 5> shown{};
    std::string command;
    std::deque<int> scrolls;
};

ConsoleState& state()
{
    static ConsoleState* instance = new ConsoleState;
    return *instance;
}

size_t index(WindowId window) { return static_cast<size_t>(window); }

// Register items side by side as the window places them: a character is about 7 pixels wide.
void print_items(std::ostream& out, std::vector<ViewLine> lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const ViewLine& a, const ViewLine& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::string row;
    for (size_t i = 0; i < lines.size(); i++) {
        const size_t column = static_cast<size_t>(std::max(0, lines[i].x / 7));
        if (!row.empty()) {
            row.append(column > row.size() ? column - row.size() : 1, ' ');
        }
        row += lines[i].text;
        if (i + 1 == lines.size() || lines[i + 1].y != lines[i].y) {
            out << row << '\n';
            row.clear();
        }
    }
}

std::string views_text(const ConsoleState& s)
{
    std::ostringstream out;
    if (s.shown[index(WindowId::registers)]) {
        out << "== Registers ==\n";
        print_items(out, s.views[index(WindowId::registers)]);
    }
    if (s.shown[index(WindowId::debugger)]) {
        out << "== Debugger ==\n";
        for (const ViewLine& line : s.views[index(WindowId::debugger)]) {
            out << (line.inverted ? "> " : "  ") << line.text << '\n';
        }
    }
    if (s.shown[index(WindowId::data)]) {
        out << "== Data ==\n";
        for (const ViewLine& line : s.views[index(WindowId::data)]) {
            out << line.text << '\n';
        }
    }
    return out.str();
}

}  // namespace

void console_open() {}

void console_set_shown(WindowId window, bool shown)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.shown[index(window)] = shown;
}

void console_activate(WindowId) {}

void console_show_view(WindowId window, const std::vector<ViewLine>& lines)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.views[index(window)] = lines;
}

void console_append_message(const char* line)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // At once, also into a pipe: a report can be the only sign of life of a long run.
    *s.output << "message: " << text << '\n' << std::flush;
}

std::string console_command_text()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.command.substr(0, 99);
}

void console_clear_command()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.command.clear();
}

bool console_take_stop_request() { return take_console_interrupt(); }

bool console_next_scroll(int* code)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (s.scrolls.empty()) {
        return false;
    }
    *code = s.scrolls.front();
    s.scrolls.pop_front();
    return true;
}

void console_wait_for_input()
{
    auto& s = state();
    std::istream* input = nullptr;
    {
        std::lock_guard guard(s.lock);
        input = s.input;
        // Reading standard input, Ctrl-C stops a run as a key does in the windows, instead of
        // ending Talvo: from the first wait on (before any run, and before the views it prints).
        if (input == &std::cin) {
            catch_console_interrupts();
        }
        *s.output << views_text(s) << std::flush;
    }
    // The end of input, and a Ctrl-C while Talvo waits (or one that came since the last run),
    // act as the X command.
    std::string line;
    const bool have_line = !take_console_interrupt() &&
                           (input == &std::cin ? read_console_line(STDIN_FILENO, &line) : !!std::getline(*input, line));
    if (!have_line) {
        take_console_interrupt();
        line.assign(1, 'X');
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const struct {
        const char* name;
        uint32_t key;
    } keys[] = {{"[F5]", virtual_key::f5}, {"[F7]", virtual_key::f7}, {"[F8]", virtual_key::f8}};
    for (const auto& k : keys) {
        if (line == k.name) {
            headless_queue_key_up(k.key, WindowId::debugger);
            return;
        }
    }
    headless_set_command_text(line);
    headless_queue_key_up(virtual_key::enter, WindowId::debugger);
}

void console_reset()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.input = &std::cin;
    s.output = &std::cout;
    for (auto& view : s.views) {
        view.clear();
    }
    s.shown.fill(false);
    s.command.clear();
    s.scrolls.clear();
}

void headless_set_console(std::istream* input, std::ostream* output)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.input = input;
    s.output = output;
}

void headless_set_command_text(const std::string& text)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.command = text;
}

void headless_queue_scroll(int code)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.scrolls.push_back(code);
}

std::vector<ViewLine> headless_view(WindowId window)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.views[index(window)];
}

bool headless_window_shown(WindowId window)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.shown[index(window)];
}

std::string headless_views_text()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return views_text(s);
}

}  // namespace talvo
