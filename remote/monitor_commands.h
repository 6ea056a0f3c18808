#pragma once
// Monitor commands that the layers above add to the remote debugger's own (monitor.cpp): the first
// word of the command, its lines for `monitor help`, and what answers the rest of the line. The
// answer is text, as every monitor command's.
#include <functional>
#include <string>
#include <string_view>

namespace talvo {

using MonitorHandler = std::function<std::string(std::string_view argument)>;

// Adds the command, or replaces the one of that word.
void add_monitor_command(const std::string& word, const std::string& help, MonitorHandler handler);
void remove_monitor_command(const std::string& word);
// The handler of that word, or nullptr.
const MonitorHandler* added_monitor_command(std::string_view word);
// The added commands' help lines, in the order of their words.
std::string added_monitor_help();

}  // namespace talvo
