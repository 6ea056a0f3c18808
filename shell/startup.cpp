#include "shell/startup.h"

#include <cstdio>

#include "cpu/cpu_context.h"
#include "memory/memory_map.h"
#include "platform/platform.h"
#include "shell/core.h"
#include "shell/loader.h"
#include "shell/memory_dump.h"
#include "shell/run_flags.h"
#include "translator/translator.h"

namespace {

// Plain little-endian stores into ram_buffer, with the effect of guest writes of that width.
void store16(uint32_t address, uint16_t value)
{
    uint8_t* at = ram_buffer + (address & (RAM_SIZE - 1));
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void store32(uint32_t address, uint32_t value)
{
    store16(address, static_cast<uint16_t>(value));
    store16(address + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace

void write_boot_state()
{
    ram_buffer[BOOT_PATCH_ADDRESS & (RAM_SIZE - 1)] = 0x01;
    store16(FIRMWARE_STUB_ADDRESS, 0x000B);      // RTS
    store16(FIRMWARE_STUB_ADDRESS + 2, 0x0009);  // NOP in its delay slot
    store32(VECTOR_WORD_E0, FIRMWARE_STUB_ADDRESS);
    store32(VECTOR_WORD_BC, FIRMWARE_STUB_ADDRESS);
    cpu.pc = BOOT_ENTRY;
}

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
