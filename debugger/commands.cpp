#include "debugger/commands.h"

#include <cctype>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "debugger/views.h"
#include "memory/memory_access.h"
#include "platform/platform.h"
#include "translator/breakpoints.h"
#include "video/display.h"

namespace talvo {

namespace {

// Reads a command line the way the words and numbers of each command are defined: "%s" a word,
// "%X" a hexadecimal number with an optional 0X, "%d" a decimal number; whitespace before each.
class CommandScanner {
public:
    explicit CommandScanner(std::string_view text) : text_(text) {}

    // A word of at most COMMAND_WORD_LENGTH characters; false when there is none or it is longer.
    bool word(std::string* out)
    {
        skip_space();
        const size_t start = at_;
        while (at_ < text_.size() && !is_space(text_[at_])) {
            at_++;
        }
        if (at_ == start || at_ - start > COMMAND_WORD_LENGTH) {
            return false;
        }
        *out = std::string(text_.substr(start, at_ - start));
        return true;
    }

    // Digits beyond 32 bits keep the low 32 bits.
    bool hex(uint32_t* out)
    {
        skip_space();
        const bool negative = sign();
        if (peek(0) == '0' && peek(1) == 'X') {
            at_ += 2;
            if (hex_digit(peek(0)) < 0) {
                *out = 0;  // "0X" without digits reads as the 0
                return true;
            }
        }
        if (hex_digit(peek(0)) < 0) {
            return false;
        }
        uint32_t value = 0;
        for (int digit; (digit = hex_digit(peek(0))) >= 0; at_++) {
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        *out = negative ? 0 - value : value;
        return true;
    }

    // Large numbers stop growing past any register number; only 0-15 are used.
    bool decimal(int* out)
    {
        skip_space();
        const bool negative = sign();
        if (!std::isdigit(static_cast<unsigned char>(peek(0)))) {
            return false;
        }
        int value = 0;
        for (; std::isdigit(static_cast<unsigned char>(peek(0))); at_++) {
            value = value < 100000 ? value * 10 + (peek(0) - '0') : value;
        }
        *out = negative ? -value : value;
        return true;
    }

private:
    static bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
    static int hex_digit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    char peek(size_t ahead) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
    void skip_space()
    {
        while (at_ < text_.size() && is_space(text_[at_])) {
            at_++;
        }
    }
    bool sign()
    {
        const char c = peek(0);
        if (c == '+' || c == '-') {
            at_++;
        }
        return c == '-';
    }

    std::string_view text_;
    size_t at_ = 0;
};

// "R" followed by a decimal register number 0-15; -1 otherwise.
int register_number(const std::string& word)
{
    int n = -1;
    if (word.size() < 2 || word[0] != 'R' || !CommandScanner(std::string_view(word).substr(1)).decimal(&n)) {
        return -1;
    }
    return n >= 0 && n <= 15 ? n : -1;
}

// W: the second character picks the window, the fourth shows (1) or hides (0) it.
void show_or_hide(const std::string& text)
{
    const char letter = text.size() > 1 ? text[1] : '\0';
    const char state = text.size() > 3 ? text[3] : '\0';
    WindowId window;
    switch (letter) {
    case 'R': window = WindowId::registers; break;
    case 'C': window = WindowId::debugger; break;
    case 'M': window = WindowId::messages; break;
    case 'D': window = WindowId::data; break;
    default: return;
    }
    if (state == '0' || state == '1') {
        set_window_shown(window, state == '1');
    }
}

// G: a non-zero address runs to it; none, an unreadable or a zero one runs as F5.
void go(const std::string& text, CommandLoopState& loop)
{
    CommandScanner scan(text);
    std::string first;
    if (!scan.word(&first)) {
        return;
    }
    uint32_t target = 0;
    if (!scan.hex(&target) || target == 0) {
        loop.pending = PendingAction::run;
        return;
    }
    loop.pending = PendingAction::run_to;
    loop.run_to_target = target;
}

// D: an address, or a register R0-R15 whose value is the address.
void show_data_at(const std::string& text)
{
    CommandScanner scan(text);
    std::string first;
    if (!scan.word(&first)) {
        return;
    }
    if (uint32_t address = 0; scan.hex(&address)) {
        data_view_address = address;
        return;
    }
    CommandScanner words(text);
    std::string second;
    if (words.word(&first) && words.word(&second)) {
        if (const int n = register_number(second); n >= 0) {
            data_view_address = cpu.r[n];
        }
    }
}

// E: writes the low byte of value at address, only when both are there.
void enter_byte(const std::string& text)
{
    CommandScanner scan(text);
    std::string first;
    uint32_t address = 0;
    uint32_t value = 0;
    if (scan.word(&first) && scan.hex(&address) && scan.hex(&value)) {
        write8(address, value & 0xFF);
        debugger_wrote(address, 1);  // a step or run then executes the byte as it is now
    }
}

// B address: sets a breakpoint there, or removes the one that is there. B alone lists them in
// the Messages window.
void toggle_breakpoint(const std::string& text)
{
    CommandScanner scan(text);
    std::string first;
    if (!scan.word(&first)) {
        return;
    }
    if (uint32_t address = 0; scan.hex(&address)) {
        if (!add_breakpoint(address)) {
            remove_breakpoint(address);
        }
        return;
    }
    if (std::string rest; scan.word(&rest)) {
        return;  // something that is not an address
    }
    const std::vector<uint32_t> list = breakpoint_list();
    if (list.empty()) {
        log_message("No breakpoints");
    }
    for (const uint32_t address : list) {
        char line[LOG_LINE_SIZE];
        std::snprintf(line, sizeof line, "Breakpoint at %08X", address);
        log_message(line);
    }
}

// R: sets a register by name, only when name and value are both there.
void set_register(const std::string& text)
{
    CommandScanner scan(text);
    std::string first;
    std::string name;
    uint32_t value = 0;
    if (scan.word(&first) && scan.word(&name) && scan.hex(&value)) {
        set_register_by_name(name, value);
    }
}

}  // namespace

bool set_register_by_name(const std::string& name, uint32_t value)
{
    auto set_sr_bits = [value](uint32_t mask, int shift) { cpu.sr = (cpu.sr & ~mask) | ((value << shift) & mask); };
    if (name == "T") {
        set_sr_bits(SR_T, 0);
    } else if (name == "I") {
        set_sr_bits(0xF0, 4);
    } else if (name == "Q") {
        set_sr_bits(SR_Q, 8);
    } else if (name == "M") {
        set_sr_bits(SR_M, 9);
    } else {
        const struct {
            const char* name;
            uint32_t* field;
        } whole_registers[] = {
            {"SR", &cpu.sr},     {"GBR", &cpu.gbr},   {"VBR", &cpu.vbr},   {"SPC", &cpu.spc},
            {"SSR", &cpu.ssr},   {"SGR", &cpu.sgr},   {"DBR", &cpu.dbr},   {"PR", &cpu.pr},
            {"MACH", &cpu.mach}, {"MACL", &cpu.macl}, {"FPUL", &cpu.fpul}, {"FPSCR", &cpu.fpscr},
            {"PC", &cpu.pc},
        };
        for (const auto& r : whole_registers) {
            if (name == r.name) {
                *r.field = value;  // stored as it is, no masking
                return true;
            }
        }
        const int n = register_number(name);
        if (n < 0) {
            return false;
        }
        cpu.r[n] = value;
    }
    return true;
}

void execute_command(const std::string& typed, CommandLoopState& loop)
{
    std::string text = typed.substr(0, COMMAND_TEXT_LENGTH);
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The first character alone chooses the command (DUMP acts as D).
    switch (text.empty() ? '\0' : text[0]) {
    case 'F':
        display_redraw();
        break;
    case 'Z':
        core_reset();
        debugger_refresh();
        break;
    case 'W':
        show_or_hide(text);
        debugger_refresh();
        break;
    case 'X':
        loop.exit_request = true;
        break;
    case 'S':
        request_stop(StopReason::debugger_stop);
        break;
    case 'G':
        go(text, loop);
        break;
    case 'D':
        show_data_at(text);
        debugger_refresh();
        break;
    case 'E':
        enter_byte(text);
        debugger_refresh();
        break;
    case 'R':
        set_register(text);
        debugger_refresh();
        break;
    case 'B':
        toggle_breakpoint(text);
        debugger_refresh();
        break;
    default:
        break;
    }
}

void execute_command_box(CommandLoopState& loop)
{
    execute_command(platform->debugger.command_text(), loop);
    platform->debugger.clear_command();
}

}  // namespace talvo
