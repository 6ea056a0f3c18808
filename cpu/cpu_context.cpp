#include "cpu/cpu_context.h"

#include "base/run_flags.h"

namespace talvo {

CpuContext cpu{};

uint64_t retired_instructions = 0;

void core_reset()
{
    cpu.sr = RESET_SR;
    cpu.vbr = RESET_VBR;
    cpu.pc = RESET_PC;
    cpu.fpscr = RESET_FPSCR;
    // Reports from guest memory name the PC of the instruction that made the access.
    set_report_pc_source([] { return cpu.pc; });
}

}  // namespace talvo
