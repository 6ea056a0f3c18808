// The added monitor commands, by word.
#include "remote/monitor_commands.h"

#include <map>

namespace talvo {

namespace {

// The help text is joined to the others unchanged, so it must bring its own final newline.
struct AddedCommand {
    std::string help;
    MonitorHandler handler;
};

// Built on first use, so commands can be added even during static initialization. std::less<> lets
// a string_view be looked up without making a string.
std::map<std::string, AddedCommand, std::less<>>& added()
{
    static std::map<std::string, AddedCommand, std::less<>> commands;
    return commands;
}

}  // namespace

void add_monitor_command(const std::string& word, const std::string& help, MonitorHandler handler)
{
    added()[word] = {help, std::move(handler)};
}

void remove_monitor_command(const std::string& word) { added().erase(word); }

// The pointer stays valid while other words come and go, until this word is removed.
const MonitorHandler* added_monitor_command(std::string_view word)
{
    const auto found = added().find(word);
    return found == added().end() ? nullptr : &found->second.handler;
}

std::string added_monitor_help()
{
    std::string help;
    for (const auto& [word, command] : added()) {
        help += command.help;
    }
    return help;
}

}  // namespace talvo
