#include "remote/sh4_registers.h"

#include <utility>

#include "cpu/cpu_context.h"
#include "cpu/fpu_registers.h"

namespace talvo {

namespace {

constexpr int FIRST_FR = 25;
constexpr int FIRST_BANK0 = 43;
constexpr int FIRST_BANK1 = 51;

int current_bank() { return (cpu.sr & SR_RB) != 0 ? 1 : 0; }

// The storage of a register that is a plain word of the processor's state; null for sr and the
// banked registers, which need more than a store.
uint32_t* plain_register(int number)
{
    if (number >= 0 && number < 16) {
        return &cpu.r[number];
    }
    if (number >= FIRST_FR && number < FIRST_FR + 16) {
        return &fr(static_cast<uint32_t>(number - FIRST_FR));
    }
    switch (number) {
    case GDB_PC: return &cpu.pc;
    case 17: return &cpu.pr;
    case 18: return &cpu.gbr;
    case 19: return &cpu.vbr;
    case 20: return &cpu.mach;
    case 21: return &cpu.macl;
    case 23: return &cpu.fpul;
    case 24: return &cpu.fpscr;
    case 41: return &cpu.ssr;
    case 42: return &cpu.spc;
    default: return nullptr;
    }
}

}  // namespace

bool GdbRegisters::read(int number, uint32_t* value) const
{
    if (number < 0 || number >= GDB_REGISTER_COUNT) {
        return false;
    }
    if (const uint32_t* plain = plain_register(number)) {
        *value = *plain;
    } else if (number == GDB_SR) {
        *value = cpu.sr;
    } else {
        const int bank = number >= FIRST_BANK1 ? 1 : 0;
        const int index = number - (bank == 1 ? FIRST_BANK1 : FIRST_BANK0);
        *value = bank == current_bank() ? cpu.r[index] : other_bank[index];
    }
    return true;
}

bool GdbRegisters::write(int number, uint32_t value)
{
    if (number < 0 || number >= GDB_REGISTER_COUNT) {
        return false;
    }
    if (uint32_t* plain = plain_register(number)) {
        // Bits the processor does not keep read back as 0, as after LDS to FPSCR.
        *plain = plain == &cpu.fpscr ? value & FPSCR_VALID_MASK : value;
    } else if (number == GDB_SR) {
        if (((cpu.sr ^ value) & SR_RB) != 0) {
            for (int i = 0; i < 8; i++) {
                std::swap(cpu.r[i], other_bank[i]);
            }
        }
        cpu.sr = value & SR_VALID_MASK;
    } else {
        const int bank = number >= FIRST_BANK1 ? 1 : 0;
        const int index = number - (bank == 1 ? FIRST_BANK1 : FIRST_BANK0);
        (bank == current_bank() ? cpu.r[index] : other_bank[index]) = value;
    }
    return true;
}

}  // namespace talvo
