// The debugger's console (talvo --debugger --headless) on any input: one line an action, "[F5]",
// "[F7]", "[F8]" or a command typed into the box, over a small program with a loop and a call.
// Runs end at a step limit, the end of input ends the loop as X; afterwards the views that are
// shown must show the machine as it is: the code view around PC with PC's line marked, the data
// view from its address, the registers with PC, the breakpoints marked.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "debugger/command_loop.h"
#include "debugger/views.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_machine.h"
#include "platform/headless/headless_platform.h"
#include "translator/breakpoints.h"

using namespace talvo;

namespace {

constexpr uint32_t PROGRAM = 0x8C010000;
const std::vector<uint16_t> program = {
    0x7001,  // 0: ADD #1,R0
    0xB002,  // 2: BSR 0xA
    0x0009,  // 4: NOP
    0xAFFB,  // 6: BRA 0
    0x0009,  // 8: NOP
    0x7101,  // A: ADD #1,R1
    0x000B,  // C: RTS
    0x0009,  // E: NOP
};

std::string hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

bool starts_with(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

void check_views()
{
    if (headless_window_shown(WindowId::debugger)) {
        const std::vector<ViewLine> lines = headless_view(WindowId::debugger);
        FUZZ_CHECK(lines.size() == CODE_VIEW_LINES);
        for (int i = 0; i < CODE_VIEW_LINES; i++) {
            FUZZ_CHECK(lines[i].inverted == (i == CODE_VIEW_CURRENT_ROW));
            const uint32_t address = cpu.pc - 2 * CODE_VIEW_CURRENT_ROW + 2 * i;
            FUZZ_CHECK(starts_with(lines[i].text, hex8(address)));
            // A breakpoint's line is marked, and only it.
            FUZZ_CHECK(lines[i].text.size() > 8 && (lines[i].text[8] == '*') == breakpoint_at(address));
        }
    }
    if (headless_window_shown(WindowId::data)) {
        const std::vector<ViewLine> lines = headless_view(WindowId::data);
        FUZZ_CHECK(lines.size() == DATA_VIEW_LINES);
        for (int i = 0; i < DATA_VIEW_LINES; i++) {
            FUZZ_CHECK(starts_with(lines[i].text, hex8(data_view_address + 8 * i) + ": "));
        }
    }
    if (headless_window_shown(WindowId::registers)) {
        const std::vector<ViewLine> lines = headless_view(WindowId::registers);
        bool pc_shown = false;
        for (const ViewLine& line : lines) {
            pc_shown = pc_shown || line.text == "PC:  0x" + hex8(cpu.pc);
        }
        FUZZ_CHECK(pc_shown);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_machine_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine_reset(PROGRAM, program);
    cpu.pc = PROGRAM;
    debugger_reset();
    headless_reset();
    set_debugger_step_limit(3000);

    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream output;
    headless_set_console(&input, &output);
    debugger_open_windows();
    debugger_command_loop();
    check_views();

    debugger_reset();
    headless_reset();
    return 0;
}
