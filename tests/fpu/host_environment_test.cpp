// The guest's rounding must neither depend on nor disturb the host's floating-point environment.
#include <gtest/gtest.h>

#include <cfenv>

#include "fpu/fpu_machine.h"

namespace talvo {

namespace {

using namespace fpscr;

class FpuHostEnvironment : public FpuMachine {};

struct EnvironmentCase {
    const char* name;
    uint16_t opcode;
    uint32_t fpscr;
    std::vector<std::pair<int, uint32_t>> slots;
    int result_slot;  // -1: FPUL
    uint32_t result;
};

// Each instruction must give the guest's result under a hostile host mode and hand back both the
// mode and the raised flags untouched.
TEST_F(FpuHostEnvironment, EveryRoundingRoutineRestoresTheHostEnvironment)
{
    // The operands make a leaked host mode visible. 0x33C00000 is 0.75 of the last bit of 1.0:
    // FADD to nearest must round up, which a downward host would not, and FMAC toward zero must
    // drop it, which an upward host would not. Double cases compare only the low word, where the
    // rounding shows.
    const EnvironmentCase cases[] = {
        {"FADD single to nearest", 0xF240, 0, {{2, bits_of(1.0f)}, {4, 0x33C00000}}, 2, 0x3F800001},
        {"FDIV single toward zero", 0xF243, RTZ, {{2, bits_of(-1.0f)}, {4, bits_of(3.0f)}}, 2, 0xBEAAAAAA},
        {"FDIV double toward zero", 0xF243, RTZ | PR, {{2, hi_of(1.0)}, {3, 0}, {4, hi_of(10.0)}, {5, 0}}, 3, 0x99999999},
        {"FSQRT double to nearest", 0xF26D, PR, {{2, hi_of(2.0)}, {3, 0}}, 3, 0x667F3BCD},
        {"FMAC toward zero", 0xF24E, RTZ, {{0, bits_of(1.0f)}, {4, bits_of(1.0f)}, {2, 0x33C00000}}, 2, 0x3F800000},
        {"FMUL overflow under round to zero", 0xF242, RTZ, {{2, 0x71800000}, {4, 0x71800000}}, 2, 0x7F7FFFFF},
        {"FMUL denormal result", 0xF242, 0, {{2, 0x1C800000}, {4, 0x1C800001}}, 2, 0x00000200},
        {"FLOAT single toward zero", 0xF22D, RTZ, {}, 2, 0x4B800000},
        {"FCNVDS to nearest", 0xF2BD, 0, {{2, hi_of(1.0 / 3.0)}, {3, lo_of(1.0 / 3.0)}}, -1, 0x3EAAAAAB},
        {"FIPR", 0xF4ED, 0, {{0, bits_of(1.0f)}, {1, bits_of(2.0f)}, {2, bits_of(3.0f)}, {3, bits_of(4.0f)},
                             {4, bits_of(1.0f)}, {5, bits_of(1.0f)}, {6, bits_of(1.0f)}, {7, bits_of(1.0f)}}, 7, 0x41200000},
    };
    // Host settings opposite to what the guest asks for, with a flag of its own raised.
    const int host_modes[] = {FE_UPWARD, FE_DOWNWARD};
    for (int host_mode : host_modes) {
        for (const EnvironmentCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Slots that a case doesn't list keep values from earlier cases, so every source
            // register must be listed.
            for (const auto& [slot, value] : c.slots) {
                cpu.fp[slot] = value;
            }
            cpu.fpul = 0x01000001;  // FLOAT's source
            cpu.fpscr = c.fpscr;
            ASSERT_EQ(std::fesetround(host_mode), 0);
            std::feclearexcept(FE_ALL_EXCEPT);
            // Comparing for exactly this flag afterwards catches both a lost flag and an added
            // one, such as inexact.
            std::feraiseexcept(FE_DIVBYZERO);
            execute(c.opcode);
            // Mode and flags are read before the reset below, which would overwrite them. The
            // reset comes before the EXPECT lines so that the rest of the test program runs under
            // round to nearest.
            const int mode_after = std::fegetround();
            const int flags_after = std::fetestexcept(FE_ALL_EXCEPT);
            std::fesetround(FE_TONEAREST);
            std::feclearexcept(FE_ALL_EXCEPT);
            EXPECT_EQ(mode_after, host_mode);
            EXPECT_EQ(flags_after, FE_DIVBYZERO);
            EXPECT_EQ(c.result_slot < 0 ? cpu.fpul : cpu.fp[c.result_slot], c.result);
        }
    }
}

}  // namespace

}  // namespace talvo
