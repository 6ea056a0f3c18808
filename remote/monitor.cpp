// The client's `monitor` commands (qRcmd): what the machine can say and do beyond the protocol.
// Every command, an unknown one too, is answered with text, never with an error: an error would
// end a GDB batch script.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "cpu/cpu_context.h"
#include "history/history.h"
#include "remote/gdb_stub.h"
#include "remote/monitor_commands.h"
#include "remote/packet_framing.h"
#include "snapshot/state_file.h"
#include "translator/translation.h"
#include "translator/translator.h"

namespace talvo {

namespace {

// Each line ends in a newline because the added commands' help is appended straight after the last
// one. GDB caches registers, so after load-state it would show the old ones until told to flush.
constexpr const char* HELP_TEXT =
    "monitor help                 this text\n"
    "monitor instructions         the guest instructions retired so far\n"
    "monitor history              the instructions that can be reached backwards\n"
    "monitor save-state FILE      write the machine's state to FILE\n"
    "monitor load-state FILE      make the machine the state in FILE (then: maintenance flush register-cache)\n";

std::string hex_of(const std::string& text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE9 is negative and its shift would index before
        // the digits; the cast keeps both indexes within 0 to 15.
        const auto byte = static_cast<uint8_t>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

// Decodes two digits per byte, so "4869" gives "Hi". False for an odd length or a non-digit; after
// a bad digit, text keeps the bytes decoded before it.
bool text_of(std::string_view hex, std::string* text)
{
    if (hex.size() % 2 != 0) {
        return false;
    }
    text->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(static_cast<uint8_t>(hex[i]));
        const int low = hex_digit(static_cast<uint8_t>(hex[i + 1]));
        if (high < 0 || low < 0) {
            return false;
        }
        text->push_back(static_cast<char>((high << 4) | low));
    }
    return true;
}

// The result is a view into the caller's characters and must not outlive them.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// One decimal is kept: 1572864 bytes give "1.5 MiB".
std::string mib(size_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

}  // namespace

// Call it after the change is complete, since the history begins again from the machine as it then
// stands.
void GdbStub::machine_written()
{
    if (history_ != nullptr) {
        history_->begin();
    }
}

std::string GdbStub::monitor(std::string_view hex)
{
    std::string command;
    if (!text_of(hex, &command)) {
        return hex_of("the monitor command did not arrive whole; try again\n");
    }
    return hex_of(monitor_text(command));
}

std::string GdbStub::monitor_text(std::string_view line)
{
    line = trimmed(line);
    const size_t space = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, space);
    // substr throws when it starts at npos, so a line of one word gets an empty argument here.
    const std::string_view argument = space == std::string_view::npos ? std::string_view{} : trimmed(line.substr(space));
    if (word.empty() || word == "help") {
        return HELP_TEXT + added_monitor_help();
    }
    // Looked up before the commands below, so an added "history" takes the place of the built-in
    // one; "help" is answered earlier and cannot be replaced.
    if (const MonitorHandler* added = added_monitor_command(word); added != nullptr) {
        return (*added)(argument);
    }
    if (word == "instructions") {
        if (!instruction_counting()) {
            return "the retired count is not kept in this run\n";
        }
        char text[64];
        std::snprintf(text, sizeof text, "%" PRIu64 " instructions retired\n", instructions_retired());
        return text;
    }
    if (word == "history") {
        if (history_ == nullptr) {
            return "no history is recorded (--history-budget 0)\n";
        }
        char text[160];
        // The parenthesis opened here is closed by the return below, once the two sizes are joined
        // on.
        std::snprintf(text, sizeof text, "instructions %" PRIu64 " to %" PRIu64 " can be reached backwards (%zu checkpoints, ",
                      history_->first(), instructions_retired(), history_->checkpoints());
        return text + mib(history_->bytes()) + " of " + mib(history_->budget()) + ")\n";
    }
    // The argument is the whole rest of the line, so a file name may contain spaces.
    if (word == "save-state" || word == "load-state") {
        if (argument.empty()) {
            return "monitor " + std::string(word) + " needs a file name\n";
        }
        const std::string path(argument);
        std::string fault;
        if (word == "save-state") {
            if (!save_state_file(path, take_snapshot(), &fault)) {
                return "cannot save the state to " + path + ": " + fault + "\n";
            }
            return "state saved to " + path + "\n";
        }
        // The file is read into a separate snapshot, so a failed load returns before the running
        // machine or its history is touched.
        Snapshot state;
        if (!load_state_file(path, &state, &fault)) {
            return path + ": " + fault + "\n";
        }
        // The order matters: the state goes in first, then translations made from the former
        // memory are dropped, and the history begins last so that it starts from the loaded state.
        restore_snapshot(state);
        drop_translations();
        machine_written();
        return "state loaded from " + path + (history_ != nullptr ? "; the history starts here\n" : "\n");
    }
    return "unknown monitor command \"" + std::string(word) + "\"; monitor help lists them\n";
}

}  // namespace talvo
