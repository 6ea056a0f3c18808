#pragma once
// The debugger's windows without windows: a console on standard input and output. Used by the
// headless backend's record; tests reach it through the hooks in headless_platform.h.
#include <string>
#include <vector>

#include "platform/platform.h"

namespace talvo {

void console_open();
void console_set_shown(WindowId window, bool shown);
void console_activate(WindowId window);
void console_show_view(WindowId window, const std::vector<ViewLine>& lines);
void console_append_message(const char* line);
std::string console_command_text();
void console_clear_command();
bool console_next_scroll(int* code);
void console_wait_for_input();
bool console_take_stop_request();

// Back to no views, nothing shown, an empty command box and standard input and output.
void console_reset();

}  // namespace talvo
