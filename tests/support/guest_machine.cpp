/*
 * Gives each test a freshly reset guest, plus helpers that load code into it and run it. Report
 * lines go from the message sink through capture_line and logged_line into one static list, which
 * setup empties. The helpers work on guest memory and the global cpu, so they need SetUp to have
 * finished.
 */
#include "support/guest_machine.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "cpu/interpreter.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"
#include "base/run_flags.h"
#include "video/video_regs.h"

namespace talvo {

std::vector<std::string>& GuestMachine::logged()
{
    static std::vector<std::string> lines;
    return lines;
}

namespace {
void capture_line(const char* text) { GuestMachine::logged_line(text); }
}  // namespace

void GuestMachine::logged_line(const char* text) { logged().push_back(text); }

void GuestMachine::SetUp()
{
    headless_reset();
    install_platform(headless_platform());
    // A failure here leaves SetUp at once; GoogleTest then skips the test body but still runs
    // TearDown.
    ASSERT_TRUE(memory_init());
    register_io_handler("Video Regs", video_regs_io);
    std::memset(&cpu, 0, sizeof cpu);
    core_reset();
    clear_stop();
    logged().clear();
    set_message_sink(capture_line);
}

void GuestMachine::TearDown() { set_message_sink(nullptr); }

void GuestMachine::put_code(uint32_t address, const std::vector<uint16_t>& opcodes)
{
    for (size_t i = 0; i < opcodes.size(); i++) {
        write16(address + 2 * static_cast<uint32_t>(i), opcodes[i]);
    }
}

void GuestMachine::load_file(uint32_t address, const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "cannot open " << path;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (size_t i = 0; i < bytes.size(); i++) {
        write8(address + static_cast<uint32_t>(i), static_cast<uint8_t>(bytes[i]));
    }
}

bool GuestMachine::interpret_until(uint32_t stop_pc, int max_instructions)
{
    for (int i = 0; i < max_instructions; i++) {
        // Tested before stop_flag, so reaching stop_pc counts as success even if the instruction
        // that got there also set the flag.
        if (cpu.pc == stop_pc) {
            return true;
        }
        if (stop_flag != 0) {
            return false;
        }
        interp_execute(fetch_opcode());
    }
    // The last allowed instruction may have landed on stop_pc: with max_instructions 1 the loop
    // ends before it looks again.
    return cpu.pc == stop_pc;
}

}  // namespace talvo
