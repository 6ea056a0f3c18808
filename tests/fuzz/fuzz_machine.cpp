/*
 * Builds one guest machine for the whole process and returns it to a fixed starting point between
 * inputs. Init has to run first, because the reset writes through guest memory that init creates.
 * Inputs share the globals `cpu`, `stop_flag` and `interrupt_request`, so they must run one after
 * another.
 */
#include "fuzz/fuzz_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "memory/watchpoints.h"
#include "platform/headless/headless_platform.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"
#include "video/video_regs.h"

namespace talvo {

namespace {
void drop_report(const char*) {}
}  // namespace

void fuzz_machine_init()
{
    headless_reset();
    install_platform(headless_platform());
    if (!memory_init() || !translator_init()) {
        std::fprintf(stderr, "fuzz: the guest machine cannot be made\n");
        std::abort();
    }
    register_io_handler("Video Regs", video_regs_io);
    set_message_sink(drop_report);
}

void fuzz_machine_reset(uint32_t address, const std::vector<uint16_t>& code)
{
    clear_breakpoints();
    if (watchpoints_set()) {  // remaking the page tables is the dearest part of a reset
        clear_watchpoints();
        watchpoints_changed();
    }
    take_watch_hit();
    // Zeroing comes before core_reset, so that the values the reset puts in place are not wiped.
    std::memset(&cpu, 0, sizeof cpu);
    core_reset();
    stop_flag = 0;
    interrupt_request = 0;
    for (size_t i = 0; i < code.size(); i++) {
        write16(address + 2 * static_cast<uint32_t>(i), code[i]);
    }
    if (!code.empty()) {
        // The range is given in bytes: eight halfwords are reported as 16.
        debugger_wrote(address, 2 * static_cast<uint32_t>(code.size()));
    }
}

}  // namespace talvo
