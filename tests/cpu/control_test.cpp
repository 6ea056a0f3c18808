// Branches, delay slots, TRAPA/RTE and the control and system register transfers.
#include <gtest/gtest.h>

#include "cpu/interpreter.h"
#include "instruction_case.h"
#include "memory/memory_access.h"
#include "base/run_flags.h"
#include "support/guest_machine.h"

namespace talvo {

namespace {

class ControlInstructions : public GuestMachine {};

constexpr uint32_t A = CODE_ADDRESS;
constexpr uint32_t STACK = 0x8C003000;

// Targets count from A + 4 with the signed displacement doubled: 0x8905 gives A + 4 + 2 * 5 = A +
// 14, and 0x8BFE gives A + 4 - 4 = A. Executing a taken branch includes its delay slot, so a taken
// BT/S shows the slot's effect on R1, while one not taken stops at A + 2 with the slot still to
// run.
TEST_F(ControlInstructions, BranchesAndDelaySlots)
{
    // Several slots are chosen to expose a wrong order. 0xE100 clears R1 after JMP, JSR or BRAF
    // has taken its target from it; 0x4F26 pops a new PR before RTS uses it; 0x0129 copies T to
    // R1, which is 1 only if RTE has already restored SR from SSR. For TRAPA the handler address
    // is VBR + 0x100.
    const InstructionCase cases[] = {
        {"BRA -2 loops back after its slot", {0xAFFE, 0x7101}, {{R1, 5}}, {{R1, 6}, {PC, A}}},
        {"BT taken", {0x8905}, {{T, 1}}, {{PC, A + 4 + 10}}},
        {"BT not taken", {0x8905}, {{T, 0}}, {{PC, A + 2}}},
        {"BF backwards", {0x8BFE}, {{T, 0}}, {{PC, A}}},
        {"BT/S not taken leaves the slot for later", {0x8D05, 0x7101}, {{T, 0}, {R1, 5}}, {{R1, 5}, {PC, A + 2}}},
        {"BT/S taken runs the slot", {0x8D05, 0x7101}, {{T, 1}, {R1, 5}}, {{R1, 6}, {PC, A + 4 + 10}}},
        {"BT/S tests T before the slot changes it", {0x8D05, 0x0008}, {{T, 1}}, {{T, 0}, {PC, A + 4 + 10}}},
        {"BF/S taken", {0x8FFA, 0x7101}, {{T, 0}, {R1, 0}}, {{R1, 1}, {PC, A + 4 - 12}}},
        {"BSR", {0xB010, 0x0009}, {}, {{PR, A + 4}, {PC, A + 4 + 0x20}}},
        {"BSR with a negative displacement", {0xBFF0, 0x0009}, {}, {{PR, A + 4}, {PC, A + 4 - 0x20}}},
        {"BSRF R0", {0x0003, 0x0009}, {{R0, 0x100}}, {{PR, A + 4}, {PC, A + 0x104}}},
        {"BRAF fixes its target before the slot", {0x0123, 0xE100}, {{R1, 0x10}}, {{R1, 0}, {PC, A + 4 + 0x10}}},
        {"JMP fixes its target before the slot", {0x412B, 0xE100}, {{R1, 0x8C005000}}, {{R1, 0}, {PC, 0x8C005000}}},
        {"JSR sets PR and fixes its target", {0x410B, 0xE100}, {{R1, 0x8C005000}}, {{R1, 0}, {PR, A + 4}, {PC, 0x8C005000}}},
        {"RTS reads PR after the slot", {0x000B, 0x4F26}, {{R15, STACK}, {PR, 0x8C009999}},
         {{PR, 0x8C007000}, {PC, 0x8C007000}, {R15, STACK + 4}}, {{STACK, 0x8C007000}}},
        {"RTE restores SR before the slot and reads SPC after it", {0x002B, 0x0129}, {{SSR, 1}, {SPC, 0x8C006000}, {SR, 0x700000F0}},
         {{SR, 1}, {R1, 1}, {PC, 0x8C006000}}},
        {"TRAPA", {0xC320}, {{VBR, 0x8C000000}, {SR, 1}}, {{SSR, 1}, {SPC, A + 2}, {SR, 0x70000001}, {PC, 0x8C000100}}},
    };
    for (const auto& c : cases) run_instruction_case(c);
}

// Loading all ones shows which bits a register keeps: 0x700083F3 for SR and 0x003FFFFF for FPSCR,
// both from a register and from the stack. The DBR and SGR pushes give the two registers distinct
// values, so that storing the wrong one is noticed.
TEST_F(ControlInstructions, SystemRegisterTransfers)
{
    // The bank transfers through @R15 still move the stack pointer, but the word 0x12121212 must
    // survive the push and R0 must keep 3 after the pop. A case that names no PC, even SLEEP with
    // its empty lists, is still checked for an advance of 2 bytes.
    const InstructionCase cases[] = {
        {"LDC Rm,SR masks", {0x410E}, {{R1, 0xFFFFFFFF}}, {{SR, 0x700083F3}}},
        {"STC SR,Rn copies the word", {0x0202}, {{SR, 0x700083F3}}, {{R2, 0x700083F3}}},
        {"LDC.L @R15+,SR masks", {0x4F07}, {{R15, STACK}}, {{SR, 0x700083F3}, {R15, STACK + 4}}, {{STACK, 0xFFFFFFFF}}},
        {"LDC.L @R15+,VBR", {0x4F27}, {{R15, STACK}}, {{VBR, 0x8C000400}, {R15, STACK + 4}}, {{STACK, 0x8C000400}}},
        {"LDC Rm,GBR", {0x411E}, {{R1, 0x1234}}, {{GBR, 0x1234}}},
        {"LDC Rm,DBR", {0x41FA}, {{R1, 0x5678}}, {{DBR, 0x5678}}},
        {"STC.L DBR,@-R15 stores DBR", {0x4FF2}, {{R15, STACK}, {DBR, 0xD0D0D0D0}, {SGR, 0x56565656}},
         {{R15, STACK - 4}}, {}, {{STACK - 4, 0xD0D0D0D0}}},
        {"STC.L SGR,@-R15", {0x4F32}, {{R15, STACK}, {DBR, 0xD0D0D0D0}, {SGR, 0x56565656}}, {{R15, STACK - 4}}, {},
         {{STACK - 4, 0x56565656}}},
        {"STC SGR,Rn", {0x013A}, {{SGR, 0x5A5A}}, {{R1, 0x5A5A}}},
        {"STC DBR,Rn", {0x01FA}, {{DBR, 0xA5A5}}, {{R1, 0xA5A5}}},
        {"LDS R1,FPSCR masks", {0x416A}, {{R1, 0xFFFFFFFF}}, {{FPSCR, 0x003FFFFF}}},
        {"STS FPSCR,R2", {0x026A}, {{FPSCR, 0x003FFFFF}}, {{R2, 0x003FFFFF}}},
        {"LDS.L @R15+,FPSCR masks", {0x4F66}, {{R15, STACK}}, {{FPSCR, 0x003FFFFF}, {R15, STACK + 4}}, {{STACK, 0xFFFFFFFF}}},
        {"STS.L FPUL,@-R15", {0x4F52}, {{R15, STACK}, {FPUL, 0x3F800000}}, {{R15, STACK - 4}}, {}, {{STACK - 4, 0x3F800000}}},
        {"LDS.L @R15+,PR", {0x4F26}, {{R15, STACK}}, {{PR, 0x8C001234}, {R15, STACK + 4}}, {{STACK, 0x8C001234}}},
        {"STS.L PR,@-R15", {0x4F22}, {{R15, STACK}, {PR, 0x8C004321}}, {{R15, STACK - 4}}, {}, {{STACK - 4, 0x8C004321}}},
        {"LDS.L @R15+,MACL", {0x4F16}, {{R15, STACK}}, {{MACL, 77}, {R15, STACK + 4}}, {{STACK, 77}}},
        {"LDS Rm,MACH", {0x410A}, {{R1, 9}}, {{MACH, 9}}},
        {"STS MACL,Rn", {0x011A}, {{MACL, 0x1111}}, {{R1, 0x1111}}},
        {"CLRMAC", {0x0028}, {{MACH, 1}, {MACL, 2}}, {{MACH, 0}, {MACL, 0}}},
        {"SETS", {0x0058}, {}, {{S, 1}}},
        {"CLRS", {0x0048}, {{S, 1}}, {{S, 0}}},
        {"SETT", {0x0018}, {}, {{T, 1}}},
        {"CLRT with ignored bits", {0x0F08}, {{T, 1}}, {{T, 0}}},
        {"STC.L R0_BANK,@-R15 writes nothing", {0x4F83}, {{R15, STACK}}, {{R15, STACK - 4}}, {{STACK - 4, 0x12121212}},
         {{STACK - 4, 0x12121212}}},
        {"LDC.L @R15+,R0_BANK reads nothing", {0x4F87}, {{R15, STACK}, {R0, 3}}, {{R15, STACK + 4}, {R0, 3}}},
        {"STC R0_BANK,R1 is a no-op", {0x0182}, {{R1, 0x77}}, {{R1, 0x77}}},
        {"LDC R1,R0_BANK is a no-op", {0x418E}, {{R1, 0x77}, {R0, 5}}, {{R0, 5}, {R1, 0x77}}},
        {"PREF is a no-op", {0x0183}, {{R1, 0x10000000}}, {{R1, 0x10000000}}},
        {"SLEEP continues at once", {0x001B}, {}, {}},
    };
    for (const auto& c : cases) run_instruction_case(c);
    EXPECT_TRUE(logged().empty());  // PREF of an unmapped address touches no memory
}

TEST_F(ControlInstructions, ResetKeepsEverythingButFourRegisters)
{
    // The registers that must survive get their own nonzero values, such as 0x107 in R7, so that
    // clearing them or mixing them up shows. The four that the reset sets start from values other
    // than the expected ones.
    for (int i = 0; i < 16; i++) cpu.r[i] = 0x100 + i;
    cpu.mach = 1;
    cpu.macl = 2;
    cpu.gbr = 3;
    cpu.fp[5] = 4;
    cpu.sr = 0x301;
    cpu.pc = 0x8C010000;
    cpu.fpscr = 0;
    cpu.vbr = 9;
    core_reset();
    EXPECT_EQ(cpu.sr, 0x700000F0u);
    EXPECT_EQ(cpu.pc, 0xA0000000u);
    EXPECT_EQ(cpu.vbr, 0u);
    EXPECT_EQ(cpu.fpscr, 0x00040001u);
    EXPECT_EQ(cpu.r[7], 0x107u);
    EXPECT_EQ(cpu.mach, 1u);
    EXPECT_EQ(cpu.macl, 2u);
    EXPECT_EQ(cpu.gbr, 3u);
    EXPECT_EQ(cpu.fp[5], 4u);
}

TEST_F(ControlInstructions, IllegalOpcodeStopsReportsAndLeavesPc)
{
    put_code(A, {0x0000});
    cpu.pc = A;
    // Capturing has to start before the instruction runs, because the message goes to stderr
    // during interp_execute.
    testing::internal::CaptureStderr();
    interp_execute(fetch_opcode());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Illegal Opcode\n");
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(cpu.pc, A);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0], "8C001000: Illegal instruction 0x0");
}

TEST_F(ControlInstructions, IllegalOpcodeInADelaySlotStillCompletesTheBranch)
{
    put_code(A, {0xA002, 0x4F14});  // BRA +4 with an illegal slot
    cpu.pc = A;
    testing::internal::CaptureStderr();
    interp_execute(fetch_opcode());
    // Ends the capture and drops the text, which the previous test already compares.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(stop_flag, 1);
    // A legal slot would leave the branch at A + 4 + 4 = A + 8. The illegal one doesn't advance pc
    // from A + 2, so adding the displacement of 2 * 2 gives A + 6.
    EXPECT_EQ(cpu.pc, A + 2 + 4);  // the slot left pc on itself; the branch adds its displacement
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0], "8C001002: Illegal instruction 0x4F14");
}

TEST_F(ControlInstructions, CallThroughTheFirmwareVectorReturnsAfterTheSlot)
{
    // The firmware stand-in: RTS/NOP at 0x8C000000 and a vector word pointing at it.
    write16(0x8C000000, 0x000B);
    write16(0x8C000002, 0x0009);
    write32(0x8C0000BC, 0x8C000000);
    // MOV.L @(disp,PC),R1 ; JSR @R1 ; NOP ; (next) ; literal 0x8C0000BC at A + 8
    put_code(A, {0xD101, 0x6112, 0x410B, 0x0009, 0x0009, 0x0009});
    // Must follow put_code, whose six words reach A + 11: the literal replaces the last two NOPs.
    // It is data, and it isn't executed because the run stops at A + 8, the return address of the
    // JSR.
    write32(A + 8, 0x8C0000BC);
    cpu.pc = A;
    EXPECT_TRUE(interpret_until(A + 8, 10));
    // Shows both loads: the first put the vector's address 0x8C0000BC in R1, the second the
    // routine's address stored there.
    EXPECT_EQ(cpu.r[1], 0x8C000000u);
    EXPECT_EQ(cpu.pr, A + 8);
}

}  // namespace

}  // namespace talvo
