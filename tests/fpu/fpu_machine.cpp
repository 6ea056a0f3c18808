/*
 * Runs one instruction on a fully known machine state and compares the complete state afterwards.
 * check() fills the registers, overlays the case's inputs, derives the expected picture and only
 * then calls execute(). The registers, stop_flag and log are shared by all cases, so each call
 * resets what it later compares.
 */
#include "fpu/fpu_machine.h"

#include "cpu/interpreter.h"
#include "base/run_flags.h"

namespace talvo {

void FpuMachine::SetUp()
{
    GuestMachine::SetUp();
    for (int slot = 0; slot < 32; slot++) {
        cpu.fp[slot] = filler(slot);
    }
}

void FpuMachine::execute(uint16_t opcode)
{
    cpu.pc = CODE;
    interp_execute(opcode);
}

bool FpuMachine::reported()
{
    for (const std::string& line : logged()) {
        if (line == "8C010002: FPU EXCEPTION!") {
            return true;
        }
    }
    return false;
}

void FpuMachine::check(const FpuCase& c)
{
    SCOPED_TRACE(c.name);
    for (int slot = 0; slot < 32; slot++) {
        cpu.fp[slot] = filler(slot);
    }
    uint32_t expected[32];
    for (const auto& [slot, value] : c.slots) {
        cpu.fp[slot] = value;
    }
    // Copied after the inputs are in place, so source slots must survive too unless expect lists
    // them.
    for (int slot = 0; slot < 32; slot++) {
        expected[slot] = cpu.fp[slot];
    }
    for (const auto& [slot, value] : c.expect) {
        expected[slot] = value;
    }
    cpu.fpscr = c.fpscr;
    cpu.fpul = c.fpul;
    cpu.sr = (cpu.sr & ~1u) | static_cast<uint32_t>(c.t_before);
    stop_flag = 0;
    // Has to precede execute(), as reported() and the final line count look at the whole log.
    logged().clear();

    execute(c.opcode);

    for (int slot = 0; slot < 32; slot++) {
        EXPECT_EQ(cpu.fp[slot], expected[slot]) << "slot " << slot << std::hex << " = 0x" << cpu.fp[slot]
                                                << ", expected 0x" << expected[slot];
    }
    const uint32_t fpscr_after = c.fpscr_after.value_or((c.fpscr & ~fpscr::CAUSE) | c.conditions);
    EXPECT_EQ(cpu.fpscr, fpscr_after) << std::hex << "FPSCR 0x" << cpu.fpscr << ", expected 0x" << fpscr_after;
    EXPECT_EQ(cpu.fpul, c.fpul_after.value_or(c.fpul)) << std::hex << "FPUL 0x" << cpu.fpul;
    EXPECT_EQ(cpu.sr & 1u, static_cast<uint32_t>(c.t_after < 0 ? c.t_before : c.t_after)) << "T";
    // The pc must advance past the 2-byte opcode even when the exception is reported.
    EXPECT_EQ(cpu.pc, CODE + 2);
    EXPECT_EQ(reported(), c.report);
    EXPECT_EQ(stop_flag, c.report ? 1 : 0);
    EXPECT_EQ(logged().size(), c.report ? 1u : 0u);
}

}  // namespace talvo
