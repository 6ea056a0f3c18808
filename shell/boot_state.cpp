#include "shell/boot_state.h"

#include "cpu/cpu_context.h"
#include "memory/memory_map.h"

namespace talvo {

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

void write_firmware_stub()
{
    store16(FIRMWARE_STUB_ADDRESS, 0x000B);      // RTS
    store16(FIRMWARE_STUB_ADDRESS + 2, 0x0009);  // NOP in its delay slot
    store32(VECTOR_WORD_E0, FIRMWARE_STUB_ADDRESS);
    store32(VECTOR_WORD_BC, FIRMWARE_STUB_ADDRESS);
}

}  // namespace

void write_boot_state()
{
    ram_buffer[BOOT_PATCH_ADDRESS & (RAM_SIZE - 1)] = 0x01;
    write_firmware_stub();
    cpu.pc = BOOT_ENTRY;
}

void write_elf_boot_state(uint32_t entry)
{
    write_firmware_stub();
    cpu.pc = entry;
}

}  // namespace talvo
