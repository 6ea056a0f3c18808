#include "shell/startup.h"

#include <cstdio>

#include "platform/platform.h"
#include "shell/boot_state.h"
#include "shell/core.h"
#include "shell/loader.h"
#include "shell/memory_dump.h"
#include "shell/run_flags.h"
#include "translator/translator.h"

void run_emulation(const CommandLine& options)
{
    platform->create_emulator_window();
    core_init();
    arm_dumps();
    if (options.portable) {
        set_translator_backend(TranslatorBackend::portable);
    }
    set_block_limit(options.max_blocks);

    if (options.ip_bin_path.empty()) {
        load_boot_files();
    } else {
        load_boot_files_from(options.ip_bin_path, !options.plain);
    }
    if (options.debugger) {
        debugger_enabled = 1;
    }
    write_boot_state();

    if (debugger_enabled != 0) {
        // Not built yet: say so plainly rather than silently running without it.
        std::fputs("talvo: the debugger is not available in this build; running without it\n", stderr);
    }
    core_run();
    if (block_limit_reached()) {
        std::fputs("talvo: block limit reached\n", stderr);
    }
    end_process(0);
}
