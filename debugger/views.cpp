/*
 * Computes the register, code and data views as positioned text lines from the CPU state and guest
 * memory, and passes them to the platform for the windows that are shown. The flags here are
 * shared with the message log: a logged report triggers debugger_refresh, and the refresh's own
 * memory reads may produce reports in turn, so refresh_busy and refresh_lock break that loop.
 * debugger_open_windows has to run first, because until then a refresh does nothing.
 */
#include "debugger/views.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "cpu/cpu_context.h"
#include "debugger/disassembler.h"
#include "debugger/message_log.h"
#include "memory/memory_access.h"
#include "translator/breakpoints.h"

namespace talvo {

bool windows_absent = true;
bool show_registers = true;
bool show_code = true;
bool show_data = true;
bool show_messages = true;
uint32_t data_view_address = DATA_VIEW_START;
bool refresh_busy = false;
uint32_t refresh_lock = 0;

namespace {

// Text beyond 63 characters is cut off, so a longer line has to be joined from several calls, as
// the data view does.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...)
{
    char text[64];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// SR's flags, upper-case when set: the first four apart, the last four run together.
std::string flag_line(uint32_t sr)
{
    // With only bits 30 and 0 set, the line reads "MD rb bl fd mqsT".
    auto flag = [sr](int bit, const char* set, const char* clear) { return (sr >> bit) & 1 ? set : clear; };
    return format("%s %s %s %s %s%s%s%s", flag(30, "MD", "md"), flag(29, "RB", "rb"), flag(28, "BL", "bl"),
                  flag(15, "FD", "fd"), flag(9, "M", "m"), flag(8, "Q", "q"), flag(1, "S", "s"), flag(0, "T", "t"));
}

}  // namespace

std::vector<ViewLine> register_view_lines()
{
    std::vector<ViewLine> lines;
    for (int i = 0; i < 16; i++) {
        lines.push_back({2, 10 * i, format("R%02d: 0x%08X", i, cpu.r[i])});
    }
    const struct {
        int y;
        const char* pattern;
        uint32_t value;
    } right_column[] = {
        {0, "PC:  0x%08X", cpu.pc},     {10, "GBR: 0x%08X", cpu.gbr},    {20, "VBR: 0x%08X", cpu.vbr},
        {30, "SSR: 0x%08X", cpu.ssr},   {40, "SPC: 0x%08X", cpu.spc},    {50, "SGR: 0x%08X", cpu.sgr},
        {60, "DBR: 0x%08X", cpu.dbr},   {70, "MACH 0x%08X", cpu.mach},   {80, "MACL 0x%08X", cpu.macl},
        {90, "PR:  0x%08X", cpu.pr},    {100, "FPUL 0x%08X", cpu.fpul}, {110, "FPSCR 0x%08X", cpu.fpscr},
        {130, "SR 0x%08X", cpu.sr},
    };
    for (const auto& item : right_column) {
        lines.push_back({150, item.y, format(item.pattern, item.value)});
    }
    lines.push_back({150, 150, flag_line(cpu.sr)});
    // The fp slots in storage order, whatever FPSCR.FR says: the labels name slots.
    for (int i = 0; i < 16; i++) {
        lines.push_back({2, 170 + 10 * i, format("FR%02d: 0x%08X", i, cpu.fp[i])});
        lines.push_back({150, 170 + 10 * i, format("FR%02d: 0x%08X", i + 16, cpu.fp[i + 16])});
    }
    return lines;
}

std::vector<ViewLine> code_view_lines()
{
    std::vector<ViewLine> lines;
    for (int i = 0; i < CODE_VIEW_LINES; i++) {
        // Instructions are two bytes each, so row 14 lands on the PC itself (-28 + 2 * 14 = 0).
        // The offset and CODE_VIEW_CURRENT_ROW must change together, or the inverted row no longer
        // marks the PC.
        const uint32_t address = cpu.pc - 28 + 2 * static_cast<uint32_t>(i);
        const std::string text = disassemble(read16(address), cpu.fpscr);
        // A breakpoint's line has a '*' in place of the first blank after the address.
        std::string line = format("%08X     ", address);
        if (breakpoint_at(address)) {
            line[8] = '*';
        }
        lines.push_back({2, VIEW_LINE_PITCH * i, line + text, i == CODE_VIEW_CURRENT_ROW});
    }
    return lines;
}

std::vector<ViewLine> data_view_lines()
{
    std::vector<ViewLine> lines;
    uint32_t address = data_view_address;
    for (int i = 0; i < DATA_VIEW_LINES; i++) {
        std::string text = format("%08X: ", address);
        std::string characters;
        for (int b = 0; b < 8; b++) {
            const uint32_t byte = read8(address + b);
            text += format("%02X ", byte);
            // Signed: 0x00-0x20 and 0x80-0xFF show as '.', 0x21-0x7F as themselves.
            characters += static_cast<int8_t>(byte) > 0x20 ? static_cast<char>(byte) : '.';
        }
        // Each line is 10 characters of address, 8 * 3 of hex bytes, 2 blanks and 8 characters, 44
        // in all, which is DATA_VIEW_LINE_LENGTH.
        lines.push_back({2, VIEW_LINE_PITCH * i, text + "  " + characters});
        address += 8;
    }
    return lines;
}

void debugger_open_windows()
{
    // Cleared before anything else, since both the message log and debugger_refresh return early
    // while it is set.
    windows_absent = false;
    install_message_log();
    platform->debugger.open();
    const struct {
        WindowId window;
        bool shown;
    } windows[] = {
        {WindowId::registers, show_registers},
        {WindowId::debugger, show_code},
        {WindowId::data, show_data},
        {WindowId::messages, show_messages},
    };
    for (const auto& w : windows) {
        if (w.shown) {
            platform->debugger.set_shown(w.window, true);
        }
    }
    if (show_code) {
        platform->debugger.activate(WindowId::debugger);
    }
}

void debugger_refresh()
{
    if (windows_absent) {
        return;
    }
    // Set before any view is computed, because read16 and read8 run while the lines are being
    // built and a report from them must already find it set.
    refresh_busy = true;
    if (refresh_lock != 0) {
        return;  // the outer refresh clears refresh_busy when it ends
    }
    refresh_lock = 1;
    if (show_registers) {
        platform->debugger.show_view(WindowId::registers, register_view_lines());
    }
    if (show_code) {
        platform->debugger.show_view(WindowId::debugger, code_view_lines());
    }
    if (show_data) {
        platform->debugger.show_view(WindowId::data, data_view_lines());
    }
    refresh_busy = false;
    refresh_lock = 0;
}

// A page is 120 bytes because the view holds 15 lines of 8 bytes; a change to DATA_VIEW_LINES
// needs the same change here. An unknown code still redraws the views.
void scroll_data_view(int code)
{
    switch (code) {
    case 0: data_view_address -= 8; break;
    case 1: data_view_address += 8; break;
    case 2: data_view_address -= 120; break;
    case 3: data_view_address += 120; break;
    default: break;
    }
    debugger_refresh();
}

// Nothing is redrawn here, so a view that was hidden gets current lines only at the next
// debugger_refresh. The emulator window has no flag, and the early return keeps it from being
// shown or hidden this way.
void set_window_shown(WindowId window, bool shown)
{
    switch (window) {
    case WindowId::registers: show_registers = shown; break;
    case WindowId::debugger: show_code = shown; break;
    case WindowId::data: show_data = shown; break;
    case WindowId::messages: show_messages = shown; break;
    case WindowId::emulator: return;
    }
    platform->debugger.set_shown(window, shown);
}

// Only the state kept on this side is reset: the platform is not told to close or hide its
// windows. The message sink stays installed too, but drops reports while windows_absent is true.
void debugger_reset()
{
    windows_absent = true;
    show_registers = show_code = show_data = show_messages = true;
    data_view_address = DATA_VIEW_START;
    refresh_busy = false;
    refresh_lock = 0;
    clear_message_log();
}

}  // namespace talvo
