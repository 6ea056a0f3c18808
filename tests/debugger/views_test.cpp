// The three views as text, the Data window's scrolling, and the message log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "debugger/commands.h"
#include "debugger/message_log.h"
#include "debugger/views.h"
#include "debugger_machine.h"
#include "memory/memory_access.h"
#include "platform/headless/headless_platform.h"

namespace talvo {

namespace {

using DebuggerViews = DebuggerMachine;

// An address whose page no row serves: reads and writes there are reported.
constexpr uint32_t UNMAPPED = 0xB0000000;

// Matches the exact position and returns the first hit, or nullptr when nothing is drawn there.
// The pointer refers into `lines`, so that vector must outlive its use.
const ViewLine* item_at(const std::vector<ViewLine>& lines, int x, int y)
{
    for (const ViewLine& line : lines) {
        if (line.x == x && line.y == y) {
            return &line;
        }
    }
    return nullptr;
}

TEST_F(DebuggerViews, FlagLineShowsSetBitsInUpperCase)
{
    // Each pattern lights a different mix of bits, so a letter tied to the wrong bit shows up.
    // 0x00000301, for example, has bits 9, 8 and 0 set, which gives M, Q and T in upper case while
    // S stays lower.
    const struct {
        uint32_t sr;
        const char* text;
    } cases[] = {
        {0x700000F0, "MD RB BL fd mqst"},
        {0x00000301, "md rb bl fd MQsT"},
        {0x40008202, "MD rb bl FD MqSt"},
        {0x000000F0, "md rb bl fd mqst"},  // IMASK is not shown
        {0xFFFFFFFF, "MD RB BL FD MQST"},
    };
    for (const auto& c : cases) {
        cpu.sr = c.sr;
        const auto lines = register_view_lines();
        const ViewLine* flags = item_at(lines, 150, 150);
        ASSERT_NE(flags, nullptr);
        EXPECT_EQ(flags->text, c.text) << std::hex << c.sr;
    }
}

TEST_F(DebuggerViews, RegisterViewPlacesEveryItem)
{
    // Every hex digit of the value is the register's own number, so a swapped register is visible
    // at once: R5 holds 0x55555555, and R15 reaches 0xFFFFFFFF without overflow.
    for (int i = 0; i < 16; i++) {
        cpu.r[i] = 0x11111111u * i;
    }
    // The low bits carry the slot number, so FR16 must print 0xF0000010.
    for (int i = 0; i < 32; i++) {
        cpu.fp[i] = 0xF0000000u + i;
    }
    cpu.pc = 0x8C010000;
    cpu.gbr = 0xA1;
    cpu.vbr = 0xA2;
    cpu.ssr = 0xA3;
    cpu.spc = 0xA4;
    cpu.sgr = 0xA5;
    cpu.dbr = 0xA6;
    cpu.mach = 0xA7;
    cpu.macl = 0xA8;
    cpu.pr = 0xA9;
    cpu.fpul = 0xAA;
    cpu.fpscr = 0x00240001;  // FR set: the labels still name storage slots
    cpu.sr = 0x700000F0;
    const auto lines = register_view_lines();
    // 16 general registers, 13 items from PC to SR in the right column, the flag line, and 32
    // floating-point slots: 62 in all.
    EXPECT_EQ(lines.size(), 16u + 13u + 1u + 32u);
    const struct {
        int x;
        int y;
        const char* text;
    } items[] = {
        {2, 0, "R00: 0x00000000"},      {2, 50, "R05: 0x55555555"},     {2, 150, "R15: 0xFFFFFFFF"},
        {150, 0, "PC:  0x8C010000"},    {150, 10, "GBR: 0x000000A1"},   {150, 20, "VBR: 0x000000A2"},
        {150, 30, "SSR: 0x000000A3"},   {150, 40, "SPC: 0x000000A4"},   {150, 50, "SGR: 0x000000A5"},
        {150, 60, "DBR: 0x000000A6"},   {150, 70, "MACH 0x000000A7"},   {150, 80, "MACL 0x000000A8"},
        {150, 90, "PR:  0x000000A9"},   {150, 100, "FPUL 0x000000AA"},  {150, 110, "FPSCR 0x00240001"},
        {150, 130, "SR 0x700000F0"},    {2, 170, "FR00: 0xF0000000"},   {150, 170, "FR16: 0xF0000010"},
        {2, 320, "FR15: 0xF000000F"},   {150, 320, "FR31: 0xF000001F"},
    };
    // Rows are 10 apart. The floating-point block starts at y = 170 and wraps to the second column
    // after 16 slots, so FR15 sits at 170 + 150 = 320 and FR16 is back at 170.
    for (const auto& item : items) {
        const ViewLine* line = item_at(lines, item.x, item.y);
        ASSERT_NE(line, nullptr) << item.text;
        EXPECT_EQ(line->text, item.text);
        EXPECT_FALSE(line->inverted);
    }
    // These two rows stay blank, setting SR apart from FPSCR above it and from the flag line at y
    // = 150.
    EXPECT_EQ(item_at(lines, 150, 120), nullptr);
    EXPECT_EQ(item_at(lines, 150, 140), nullptr);
}

TEST_F(DebuggerViews, CodeViewCentresOnPcAndInvertsItsRow)
{
    cpu.pc = 0x8C008300;
    // Instructions are two bytes, so the first of the 14 rows before PC lies 28 (0x1C) bytes back:
    // 0x8C008300 - 0x1C = 0x8C0082E4. The 11 rows after PC end at 0x8C008316.
    put_code(0x8C0082E4, {0x7001});  // ADD #1,R0, before PC
    put_code(0x8C008300, {0x0009});
    const auto lines = code_view_lines();
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines.front().text, "8C0082E4     ADD 0x1,R0");
    EXPECT_EQ(lines[14].text, "8C008300     NOP");
    EXPECT_EQ(lines.back().text.substr(0, 8), "8C008316");
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].inverted, i == 14) << i;
        EXPECT_EQ(lines[i].x, 2);
        EXPECT_EQ(lines[i].y, static_cast<int>(10 * i));
    }
}

TEST_F(DebuggerViews, DataViewShowsHexAndPrintableCharacters)
{
    data_view_address = 0x8C020000;
    // The values sit on the edges of the printable range: 0x21, 0x7E and 0x7F appear as
    // themselves, while 0x20, 0x80, 0x00 and 0xFF become dots. A space therefore prints as a dot
    // too.
    const std::vector<uint8_t> bytes = {0x7F, 0x20, 0x41, 0x80, 0x00, 0x21, 0xFF, 0x7E};
    for (size_t i = 0; i < bytes.size(); i++) {
        write8(0x8C020000 + static_cast<uint32_t>(i), bytes[i]);
    }
    const auto lines = data_view_lines();
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0].text, "8C020000: 7F 20 41 80 00 21 FF 7E   \x7F.A..!.~");
    EXPECT_EQ(lines[1].text, "8C020008: 00 00 00 00 00 00 00 00   ........");
    EXPECT_EQ(lines[14].text.substr(0, 9), "8C020070:");
    for (const ViewLine& line : lines) {
        // 8 address digits, 2 for the colon and space, 23 for eight hex pairs with single spaces
        // between, 3 spaces and 8 characters make 44.
        EXPECT_EQ(line.text.size(), 44u) << line.text;
    }
    EXPECT_EQ(data_view_address, 0x8C020000u) << "drawing does not move the view";
}

TEST_F(DebuggerViews, ScrollBarMovesTheDataViewAndWraps)
{
    // Codes 0 and 1 move one row of 8 bytes back or forward; 2 and 3 move a whole view of 15 rows,
    // 0x78 bytes. The address wraps at 32 bits, so 0xFFFFFFF0 + 0x78 gives 0x68. Code 7 leaves it
    // alone.
    const struct {
        uint32_t from;
        int code;
        uint32_t to;
    } cases[] = {
        {0x00000000, 0, 0xFFFFFFF8}, {0x00000010, 1, 0x00000018}, {0x00000100, 2, 0x00000088},
        {0xFFFFFFF0, 3, 0x00000068}, {0x00000100, 7, 0x00000100},
    };
    debugger_open_windows();
    for (const auto& c : cases) {
        data_view_address = c.from;
        scroll_data_view(c.code);
        EXPECT_EQ(data_view_address, c.to) << c.code;
        // No refresh is called here, so the headless view can only match if scroll_data_view hands
        // over the new lines itself.
        EXPECT_EQ(headless_view(WindowId::data).front().text.substr(0, 8), data_view_lines().front().text.substr(0, 8))
            << "the view follows the scroll";
    }
}

TEST_F(DebuggerViews, RefreshHandsShownViewsOnlyAndNeverNests)
{
    debugger_refresh();
    EXPECT_TRUE(headless_view(WindowId::registers).empty()) << "no windows yet";

    debugger_open_windows();
    EXPECT_TRUE(headless_window_shown(WindowId::registers) && headless_window_shown(WindowId::debugger) &&
                headless_window_shown(WindowId::data) && headless_window_shown(WindowId::messages));
    debugger_refresh();
    EXPECT_EQ(headless_view(WindowId::registers).size(), 62u);
    EXPECT_EQ(headless_view(WindowId::debugger).size(), 26u);
    EXPECT_EQ(headless_view(WindowId::data).size(), 15u);

    // A nested refresh returns at once and leaves refresh_busy for the outer one to clear.
    cpu.r[0] = 0x1234;
    // Stands in for a refresh already in progress. R0 has just changed, so the old zero in the
    // view proves that the inner call drew nothing, although it did leave refresh_busy set.
    refresh_lock = 1;
    debugger_refresh();
    EXPECT_EQ(item_at(headless_view(WindowId::registers), 2, 0)->text, "R00: 0x00000000");
    EXPECT_TRUE(refresh_busy);
    // No outer refresh exists in this test to clear these, so it is done by hand; with the lock
    // still held, later refreshes would return at once too.
    refresh_lock = 0;
    refresh_busy = false;

    CommandLoopState loop;
    execute_command("WR 0", loop);
    EXPECT_FALSE(show_registers);
    EXPECT_FALSE(headless_window_shown(WindowId::registers));
    // R0 has held 0x1234 since before the nested refresh, so the stale text shows that WR 0 did
    // not redraw the view. WR 1 below must bring it up to date without a separate refresh.
    EXPECT_EQ(item_at(headless_view(WindowId::registers), 2, 0)->text, "R00: 0x00000000") << "hidden: not drawn";
    execute_command("WR 1", loop);
    EXPECT_EQ(item_at(headless_view(WindowId::registers), 2, 0)->text, "R00: 0x00001234");
}

TEST_F(DebuggerViews, ReportsAreStoredOnlyOnceWindowsExistAndWhileMessagesIsShown)
{
    log_message("before the windows");
    debugger_log_message("before the windows");
    EXPECT_TRUE(message_log_lines().empty());

    debugger_open_windows();
    CommandLoopState loop;
    log_message("one");
    execute_command("WM 0", loop);
    log_message("hidden");
    execute_command("WM 1", loop);
    log_message("two\n");
    // The log keeps each text as it was given, with or without a line end, whereas the console
    // ends the line after "one" itself. The two console lines must also be adjacent, so nothing is
    // printed between them.
    EXPECT_EQ(std::vector<std::string>(message_log_lines().begin(), message_log_lines().end()),
              (std::vector<std::string>{"one", "two\n"}));
    EXPECT_NE(output.str().find("message: one\nmessage: two\n"), std::string::npos) << output.str();
    EXPECT_EQ(output.str().find("hidden"), std::string::npos);
}

TEST_F(DebuggerViews, ViewsOverUnmappedMemoryLogNothing)
{
    debugger_open_windows();
    // A control read: it shows that reporting works for this address, so the count staying at 1
    // after the refresh means the views read quietly, not that reports are off.
    read8(UNMAPPED);
    ASSERT_EQ(message_log_lines().size(), 1u) << "an ordinary unmapped read is reported";
    data_view_address = UNMAPPED;
    cpu.pc = UNMAPPED;
    debugger_refresh();
    EXPECT_EQ(headless_view(WindowId::data).front().text, "B0000000: 00 00 00 00 00 00 00 00   ........");
    EXPECT_EQ(message_log_lines().size(), 1u);
    EXPECT_FALSE(refresh_busy);
}

TEST_F(DebuggerViews, MessageLogKeepsTheNewestLines)
{
    debugger_open_windows();
    // Three more than the log holds, so messages 0, 1 and 2 are pushed out and "3" becomes the
    // oldest.
    const size_t total = MESSAGE_LOG_CAP + 3;
    for (size_t i = 0; i < total; i++) {
        log_message(std::to_string(i).c_str());
    }
    EXPECT_EQ(message_log_lines().size(), MESSAGE_LOG_CAP);
    EXPECT_EQ(message_log_lines().front(), "3");
    EXPECT_EQ(message_log_lines().back(), std::to_string(total - 1));
}

// Stopping takes both a waiting F7 key-up in one of the two windows and a box text starting with S
// in either case. The check happens while a report is logged, so the box and the key-up must be in
// place before log_message.
TEST_F(DebuggerViews, SInTheCommandBoxStopsAtTheNextReport)
{
    const struct {
        const char* box;
        WindowId window;
        bool stops;
    } cases[] = {
        {"s", WindowId::messages, true},
        {"STOP", WindowId::debugger, true},
        {"G", WindowId::debugger, false},
        {"", WindowId::messages, false},
        {"S", WindowId::data, false},  // only Messages and Debugger are looked at here
    };
    debugger_open_windows();
    for (const auto& c : cases) {
        // A stopping case leaves stop_flag set, so it is cleared before each case; otherwise "G"
        // would seem to stop after "STOP".
        stop_flag = 0;
        headless_reset();
        headless_set_console(&input, &output);
        headless_set_command_text(c.box);
        headless_queue_key_up(virtual_key::f7, c.window);
        log_message("report");
        EXPECT_EQ(stop_flag != 0, c.stops) << c.box;
        EXPECT_EQ(platform->debugger.command_text(), c.box) << "the box is not cleared";
    }
    stop_flag = 0;
    // The box alone must not stop the machine: the text is right, but no new key-up has been
    // queued.
    headless_set_command_text("S");
    log_message("no key-up waiting");
    EXPECT_EQ(stop_flag, 0);
}

}  // namespace

}  // namespace talvo
