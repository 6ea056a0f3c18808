// The boot state written after loading: patch byte, firmware stub, vector words and PC.
#include <gtest/gtest.h>

#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "shell/boot_state.h"
#include "support/guest_machine.h"

namespace talvo {

namespace {

class BootState : public GuestMachine {};

TEST_F(BootState, PatchStubVectorsAndEntry)
{
    write8(0x8C008533, 0x5A);
    write8(0x8C008532, 0x11);
    write8(0x8C008534, 0x22);
    write_boot_state();
    EXPECT_EQ(read8(0x8C008533), 1u);
    EXPECT_EQ(read8(0x8C008532), 0x11u) << "only the one header byte changes";
    EXPECT_EQ(read8(0x8C008534), 0x22u);
    EXPECT_EQ(read16(0x8C000000), 0x000Bu);
    EXPECT_EQ(read16(0x8C000002), 0x0009u);
    EXPECT_EQ(read32(0x8C0000E0), 0x8C000000u);
    EXPECT_EQ(read32(0x8C0000BC), 0x8C000000u);
    EXPECT_EQ(cpu.pc, 0x8C008300u);
}

TEST_F(BootState, ACallThroughAVectorReturnsAtOnce)
{
    write_boot_state();
    cpu.r[2] = 0x12345678;
    // MOV.L @(2,PC),R1 ; MOV.L @R1,R1 ; JSR @R1 ; NOP ; (return here) NOP ; literal 0x8C0000BC
    put_code(0x8C010000, {0xD102, 0x6112, 0x410B, 0x0009, 0x0009, 0x0009, 0x00BC, 0x8C00});
    cpu.pc = 0x8C010000;
    ASSERT_TRUE(interpret_until(0x8C000000, 10)) << "the call must reach the stub";
    ASSERT_TRUE(interpret_until(0x8C010008, 10)) << "RTS must come back after the call's delay slot";
    EXPECT_EQ(cpu.r[2], 0x12345678u);
    EXPECT_EQ(cpu.pr, 0x8C010008u);
}

}  // namespace

}  // namespace talvo
