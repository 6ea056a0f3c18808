#pragma once
// The small piece of guest state that stands in for the console's firmware.
#include <cstdint>

namespace talvo {

// Guest addresses of the boot state written after loading.
constexpr uint32_t BOOT_PATCH_ADDRESS = 0x8C008533;
constexpr uint32_t FIRMWARE_STUB_ADDRESS = 0x8C000000;  // RTS; NOP
constexpr uint32_t VECTOR_WORD_E0 = 0x8C0000E0;
constexpr uint32_t VECTOR_WORD_BC = 0x8C0000BC;
constexpr uint32_t BOOT_ENTRY = 0x8C008300;

// The boot patch byte, the RTS/NOP stub that stands in for the console's firmware, the two
// vector words pointing at it, and PC at the header's boot code.
void write_boot_state();

// The same for an ELF executable: the stub and its vector words, PC at the entry point. The
// patch byte belongs to the boot header and is left as loaded.
void write_elf_boot_state(uint32_t entry);

}  // namespace talvo
