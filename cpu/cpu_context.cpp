#include "cpu/cpu_context.h"

CpuContext cpu{};

void core_reset()
{
    cpu.sr = RESET_SR;
    cpu.vbr = RESET_VBR;
    cpu.pc = RESET_PC;
    cpu.fpscr = RESET_FPSCR;
}
