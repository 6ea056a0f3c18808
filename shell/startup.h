#pragma once
// The start-up sequence: window, core, loader, boot state, then the run.
#include <cstdint>

#include "shell/command_line.h"

// Guest addresses of the boot state written after loading.
constexpr uint32_t BOOT_PATCH_ADDRESS = 0x8C008533;
constexpr uint32_t FIRMWARE_STUB_ADDRESS = 0x8C000000;  // RTS; NOP
constexpr uint32_t VECTOR_WORD_E0 = 0x8C0000E0;
constexpr uint32_t VECTOR_WORD_BC = 0x8C0000BC;
constexpr uint32_t BOOT_ENTRY = 0x8C008300;

// The boot patch byte, the RTS/NOP stub that stands in for the console's firmware, the two
// vector words pointing at it, and PC at the header's boot code.
void write_boot_state();

// The whole sequence for the options of the command line; the platform is installed. Ends the
// process (exit hooks run) and does not return.
[[noreturn]] void run_emulation(const CommandLine& options);
