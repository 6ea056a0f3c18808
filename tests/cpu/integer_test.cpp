// Integer data transfer, arithmetic, logic and shifts: (state before, opcode, state after).
#include <gtest/gtest.h>

#include "instruction_case.h"
#include "support/guest_machine.h"

namespace talvo {

namespace {

// The fixture adds nothing to GuestMachine except a suite name. GoogleTest builds a new fixture
// object for each TEST_F, not for each table row, so SetUp does not run between the rows of one
// test. Rows such as SUB, which expect T 0 without setting it, count on T being clear when the row
// starts.
class IntegerInstructions : public GuestMachine {};

// Operands lie 0x1000 above CODE_ADDRESS, clear of the one or two halfwords of code that a row
// places there. The address must stay a multiple of 4: MOV.L needs that alignment, and the byte
// and word rows count on DATA + 1 to DATA + 3 falling inside the same 32-bit memory word.
constexpr uint32_t DATA = 0x8C002000;

// T plays a different part in each group: carry or borrow, in and out, for ADDC, SUBC and NEGC;
// signed overflow for ADDV and SUBV; "reached zero" for DT. ADD must leave it alone, which is why
// its row starts with T 1 and a sum that carries out of bit 31.
TEST_F(IntegerInstructions, AdditionAndSubtractionWithCarryBorrowAndOverflow)
{
    // In these two-register opcodes the second hex digit is Rn, the destination, and the third is
    // Rm: 0x312E is ADDC R2,R1. With T 1, 0 - 0 - 1 in SUBC borrows although Rn is not below Rm,
    // so comparing the two operands alone would miss it. The R1,R1 rows catch a flag computed
    // after Rn was overwritten: 0x80000000 + 0x80000000 + 1 leaves 1 with T 1, and by then Rm
    // reads as 1 too.
    const InstructionCase cases[] = {
        {"ADDC carry in and out", {0x312E}, {{R1, 0xFFFFFFFF}, {R2, 0}, {T, 1}}, {{R1, 0}, {T, 1}}},
        {"ADDC no carry", {0x312E}, {{R1, 1}, {R2, 1}, {T, 0}}, {{R1, 2}, {T, 0}}},
        {"ADDC R1,R1", {0x311E}, {{R1, 0x80000000}, {T, 1}}, {{R1, 1}, {T, 1}}},
        {"ADDV positive overflow", {0x312F}, {{R1, 0x7FFFFFFF}, {R2, 1}}, {{R1, 0x80000000}, {T, 1}}},
        {"ADDV negative overflow", {0x312F}, {{R1, 0x80000000}, {R2, 0x80000000}}, {{R1, 0}, {T, 1}}},
        {"ADDV clears T", {0x312F}, {{R1, 1}, {R2, 1}, {T, 1}}, {{R1, 2}, {T, 0}}},
        {"ADDV R1,R1", {0x311F}, {{R1, 0x40000000}}, {{R1, 0x80000000}, {T, 1}}},
        {"SUBC borrow in and out", {0x312A}, {{R1, 0}, {R2, 0}, {T, 1}}, {{R1, 0xFFFFFFFF}, {T, 1}}},
        {"SUBC plain", {0x312A}, {{R1, 5}, {R2, 3}, {T, 0}}, {{R1, 2}, {T, 0}}},
        {"SUBC borrow out", {0x312A}, {{R1, 0}, {R2, 1}, {T, 0}}, {{R1, 0xFFFFFFFF}, {T, 1}}},
        {"SUBC borrow in absorbed", {0x312A}, {{R1, 1}, {R2, 0}, {T, 1}}, {{R1, 0}, {T, 0}}},
        {"SUBV negative overflow", {0x312B}, {{R1, 0x80000000}, {R2, 1}}, {{R1, 0x7FFFFFFF}, {T, 1}}},
        {"SUBV positive overflow", {0x312B}, {{R1, 0x7FFFFFFF}, {R2, 0xFFFFFFFF}}, {{R1, 0x80000000}, {T, 1}}},
        {"SUBV none", {0x312B}, {{R1, 5}, {R2, 3}, {T, 1}}, {{R1, 2}, {T, 0}}},
        {"NEG", {0x612B}, {{R2, 1}}, {{R1, 0xFFFFFFFF}}},
        {"NEGC 0 without borrow", {0x612A}, {{R2, 0}, {T, 0}}, {{R1, 0}, {T, 0}}},
        {"NEGC 0 with borrow", {0x612A}, {{R2, 0}, {T, 1}}, {{R1, 0xFFFFFFFF}, {T, 1}}},
        {"NEGC 1", {0x612A}, {{R2, 1}, {T, 0}}, {{R1, 0xFFFFFFFF}, {T, 1}}},
        {"ADD #-1", {0x71FF}, {{R1, 0}}, {{R1, 0xFFFFFFFF}}},
        {"ADD", {0x312C}, {{R1, 0xFFFFFFFF}, {R2, 2}, {T, 1}}, {{R1, 1}, {T, 1}}},
        {"SUB", {0x3128}, {{R1, 1}, {R2, 2}}, {{R1, 0xFFFFFFFF}, {T, 0}}},
        {"DT to zero", {0x4110}, {{R1, 1}}, {{R1, 0}, {T, 1}}},
        {"DT through zero", {0x4110}, {{R1, 0}, {T, 1}}, {{R1, 0xFFFFFFFF}, {T, 0}}},
    };
    // The loop does not look at a row's outcome, so a failed row does not keep the later ones from
    // running.
    for (const auto& c : cases) run_instruction_case(c);
}

// Rows that expect T 0 start with T 1, so an instruction that forgets to write T fails them. The
// first row also sets S and Q and expects both back, because they share SR with T.
TEST_F(IntegerInstructions, ComparesSetOnlyT)
{
    // Rn is the left operand: CMP/HS and CMP/GE ask whether R1 >= R2. The pair 1 and 0xFFFFFFFF
    // separates the two readings, being false unsigned but true signed, where it is 1 >= -1.
    // CMP/STR compares bytes position by position: 0x12345678 and 0xAB34CDEF share 0x34 in bits 16
    // to 23, while 0x11223344 and 0x22334455 hold equal bytes only in different places, so T
    // becomes 0.
    const InstructionCase cases[] = {
        {"CMP/EQ", {0x3120}, {{R1, 7}, {R2, 7}, {S, 1}, {Q, 1}}, {{T, 1}, {S, 1}, {Q, 1}}},
        {"CMP/HS unsigned", {0x3122}, {{R1, 1}, {R2, 0xFFFFFFFF}, {T, 1}}, {{T, 0}}},
        {"CMP/HS equal", {0x3122}, {{R1, 5}, {R2, 5}}, {{T, 1}}},
        {"CMP/GE signed", {0x3123}, {{R1, 1}, {R2, 0xFFFFFFFF}}, {{T, 1}}},
        {"CMP/HI equal", {0x3126}, {{R1, 5}, {R2, 5}, {T, 1}}, {{T, 0}}},
        {"CMP/GT signed", {0x3127}, {{R1, 0}, {R2, 0xFFFFFFFF}}, {{T, 1}}},
        {"CMP/GT equal", {0x3127}, {{R1, 0x80000000}, {R2, 0x80000000}, {T, 1}}, {{T, 0}}},
        {"CMP/PZ zero", {0x4111}, {{R1, 0}}, {{T, 1}}},
        {"CMP/PZ negative", {0x4111}, {{R1, 0x80000000}, {T, 1}}, {{T, 0}}},
        {"CMP/PL zero", {0x4115}, {{R1, 0}, {T, 1}}, {{T, 0}}},
        {"CMP/PL one", {0x4115}, {{R1, 1}}, {{T, 1}}},
        {"CMP/STR one equal byte", {0x212C}, {{R1, 0x12345678}, {R2, 0xAB34CDEF}}, {{T, 1}}},
        {"CMP/STR no equal byte", {0x212C}, {{R1, 0x11223344}, {R2, 0x22334455}, {T, 1}}, {{T, 0}}},
        {"CMP/EQ #-1,R0", {0x88FF}, {{R0, 0xFFFFFFFF}}, {{T, 1}}},
        {"CMP/EQ #imm is sign-extended", {0x88FF}, {{R0, 0xFF}, {T, 1}}, {{T, 0}}},
    };
    for (const auto& c : cases) run_instruction_case(c);
}

// The 16-bit multiplies read only the low halves of their operands and the DMUL forms fill
// MACH:MACL. DIV0S and DIV0U prepare Q, M and T, and a DIV1 reads all three to develop one
// quotient bit.
TEST_F(IntegerInstructions, MultipliesAndDivisionSteps)
{
    // DIV1 shifts Rn left with T entering at bit 0, then subtracts Rm if the old Q equals M and
    // adds it otherwise. In the subtract row 0x80000001 becomes 3 with a 1 shifted out, and 3 - 3
    // gives 0 without a borrow, so Q is 1 and T, which is Q == M, is 0. In the add row 1 becomes
    // 2, then 2 + 3 = 5. With R1,R1 the value before the shift is subtracted: 0x80000000 -
    // 0x40000000, not 0.
    const InstructionCase cases[] = {
        {"MUL.L keeps MACH", {0x0127}, {{R1, 0x10000}, {R2, 0x10001}, {MACH, 0x55}}, {{MACL, 0x10000}, {MACH, 0x55}}},
        {"MULS.W", {0x212F}, {{R1, 0x1234FFFF}, {R2, 0x00000002}}, {{MACL, 0xFFFFFFFE}}},
        {"MULU.W", {0x212E}, {{R1, 0xFFFFFFFF}, {R2, 0x0000FFFF}}, {{MACL, 0xFFFE0001}}},
        {"DMULU.L", {0x3125}, {{R1, 0xFFFFFFFF}, {R2, 0xFFFFFFFF}}, {{MACH, 0xFFFFFFFE}, {MACL, 1}}},
        {"DMULS.L", {0x312D}, {{R1, 0xFFFFFFFF}, {R2, 0xFFFFFFFF}}, {{MACH, 0}, {MACL, 1}}},
        {"DMULS.L negative", {0x312D}, {{R1, 0xFFFFFFFE}, {R2, 3}}, {{MACH, 0xFFFFFFFF}, {MACL, 0xFFFFFFFA}}},
        {"DIV0S", {0x2127}, {{R1, 0x80000000}, {R2, 0}}, {{Q, 1}, {M, 0}, {T, 1}}},
        {"DIV0S same signs", {0x2127}, {{R1, 0x80000000}, {R2, 0x80000000}, {T, 1}}, {{Q, 1}, {M, 1}, {T, 0}}},
        {"DIV0U", {0x0019}, {{Q, 1}, {M, 1}, {T, 1}}, {{Q, 0}, {M, 0}, {T, 0}}},
        {"DIV1 subtract step", {0x3124}, {{R1, 0x80000001}, {R2, 3}, {T, 1}}, {{R1, 0}, {Q, 1}, {T, 0}}},
        {"DIV1 add step", {0x3124}, {{R1, 0x00000001}, {R2, 3}, {Q, 1}, {T, 0}}, {{R1, 5}, {Q, 0}, {T, 1}}},
        {"DIV1 R1,R1 uses the old Rn", {0x3114}, {{R1, 0x40000000}}, {{R1, 0x40000000}, {Q, 0}, {T, 1}}},
    };
    for (const auto& c : cases) run_instruction_case(c);
}

// Most rows name R1 or R2 in the opcode, but the immediate logic forms have no register field and
// work on R0.
TEST_F(IntegerInstructions, LogicExtensionsAndSwaps)
{
    // Immediates of the logic forms are zero-extended and those of MOV are sign-extended. TST
    // #0x80 on 0xFFFFFF7F shows the difference: the AND is 0 and T is set, whereas a sign-extended
    // 0xFFFFFF80 would leave 0xFFFFFF00. XTRCT joins the low half of Rm to the high half of Rn,
    // here 0x7788 and 0x1122. MOVT replaces the whole register, so the old 0xFFFF must not
    // survive.
    const InstructionCase cases[] = {
        {"AND", {0x2129}, {{R1, 0xFF00FF00}, {R2, 0x0FF00FF0}}, {{R1, 0x0F000F00}}},
        {"OR", {0x212B}, {{R1, 0xF0000000}, {R2, 0x0000000F}}, {{R1, 0xF000000F}}},
        {"XOR", {0x212A}, {{R1, 0xFFFF0000}, {R2, 0xFF00FF00}}, {{R1, 0x00FFFF00}}},
        {"TST zero", {0x2128}, {{R1, 0xF0}, {R2, 0x0F}}, {{T, 1}}},
        {"TST nonzero", {0x2128}, {{R1, 0xF0}, {R2, 0x10}, {T, 1}}, {{T, 0}}},
        {"NOT", {0x6127}, {{R2, 0x0F0F0F0F}}, {{R1, 0xF0F0F0F0}}},
        {"AND #imm is zero-extended", {0xC9F0}, {{R0, 0xFFFFFFFF}}, {{R0, 0xF0}}},
        {"OR #imm", {0xCB80}, {{R0, 0x10000000}}, {{R0, 0x10000080}}},
        {"XOR #imm", {0xCAFF}, {{R0, 0xFFFFFF0F}}, {{R0, 0xFFFFFFF0}}},
        {"TST #imm", {0xC880}, {{R0, 0xFFFFFF7F}}, {{T, 1}}},
        {"EXTS.B", {0x612E}, {{R2, 0x80}}, {{R1, 0xFFFFFF80}}},
        {"EXTS.W", {0x612F}, {{R2, 0x00018000}}, {{R1, 0xFFFF8000}}},
        {"EXTU.B", {0x612C}, {{R2, 0xFFFFFF80}}, {{R1, 0x80}}},
        {"EXTU.W", {0x612D}, {{R2, 0xFFFF8000}}, {{R1, 0x8000}}},
        {"SWAP.B", {0x6128}, {{R2, 0x11223344}}, {{R1, 0x11224433}}},
        {"SWAP.W", {0x6129}, {{R2, 0x11223344}}, {{R1, 0x33441122}}},
        {"XTRCT", {0x212D}, {{R1, 0x11223344}, {R2, 0x55667788}}, {{R1, 0x77881122}}},
        {"MOVT", {0x0129}, {{T, 1}, {R1, 0xFFFF}}, {{R1, 1}}},
        {"MOV", {0x6123}, {{R2, 0xDEADBEEF}}, {{R1, 0xDEADBEEF}}},
        {"MOV #-16", {0xEAF0}, {}, {{R10, 0xFFFFFFF0}}},
        {"MOV #127", {0xEA7F}, {}, {{R10, 0x7F}}},
    };
    for (const auto& c : cases) run_instruction_case(c);
}

// One-bit shifts and rotates put the bit that leaves the register into T. The fixed shifts by 2, 8
// and 16 must keep T even when set bits fall out, as in SHLL2 of 0xC0000001.
TEST_F(IntegerInstructions, ShiftsAndRotates)
{
    // SHAD and SHLD take their direction from bit 31 of Rm and their distance from its low five
    // bits. A right shift moves by 32 minus those bits: 0xFFFFFFFF gives 1, 0xFFFFFFE1 gives 31
    // and 0xFFFFFFE0 gives 32. The last needs a path of its own, since a C++ shift of a 32-bit
    // value by 32 is undefined. For a left shift the higher bits are ignored, so 0x3F shifts by
    // 31.
    const InstructionCase cases[] = {
        {"SHLL", {0x4100}, {{R1, 0xC0000000}}, {{R1, 0x80000000}, {T, 1}}},
        {"SHAL", {0x4120}, {{R1, 0x40000000}, {T, 1}}, {{R1, 0x80000000}, {T, 0}}},
        {"SHLR", {0x4101}, {{R1, 0x80000003}}, {{R1, 0x40000001}, {T, 1}}},
        {"SHAR", {0x4121}, {{R1, 0x80000001}}, {{R1, 0xC0000000}, {T, 1}}},
        {"SHLL2 keeps T", {0x4108}, {{R1, 0xC0000001}, {T, 1}}, {{R1, 0x00000004}, {T, 1}}},
        {"SHLL8", {0x4118}, {{R1, 0x12345678}}, {{R1, 0x34567800}, {T, 0}}},
        {"SHLL16", {0x4128}, {{R1, 0x12345678}}, {{R1, 0x56780000}}},
        {"SHLR2", {0x4109}, {{R1, 0x80000003}, {T, 1}}, {{R1, 0x20000000}, {T, 1}}},
        {"SHLR8", {0x4119}, {{R1, 0x87654321}}, {{R1, 0x00876543}}},
        {"SHLR16", {0x4129}, {{R1, 0x87654321}}, {{R1, 0x00008765}}},
        {"ROTL", {0x4104}, {{R1, 0x80000001}}, {{R1, 0x00000003}, {T, 1}}},
        {"ROTR", {0x4105}, {{R1, 0x00000001}}, {{R1, 0x80000000}, {T, 1}}},
        {"ROTCL", {0x4124}, {{R1, 0x80000000}, {T, 0}}, {{R1, 0}, {T, 1}}},
        {"ROTCL carries T in", {0x4124}, {{R1, 0x00000001}, {T, 1}}, {{R1, 3}, {T, 0}}},
        {"ROTCR", {0x4125}, {{R1, 0x00000001}, {T, 1}}, {{R1, 0x80000000}, {T, 1}}},
        {"SHAD by -32 fills with the sign", {0x412C}, {{R1, 0x80000000}, {R2, 0xFFFFFFE0}, {T, 1}}, {{R1, 0xFFFFFFFF}, {T, 1}}},
        {"SHAD by -32 of a positive", {0x412C}, {{R1, 0x7FFFFFFF}, {R2, 0xFFFFFFE0}}, {{R1, 0}}},
        {"SHAD by -1", {0x412C}, {{R1, 0x80000004}, {R2, 0xFFFFFFFF}}, {{R1, 0xC0000002}}},
        {"SHAD left", {0x412C}, {{R1, 1}, {R2, 4}}, {{R1, 0x10}}},
        {"SHAD left uses 5 bits", {0x412C}, {{R1, 1}, {R2, 0x3F}}, {{R1, 0x80000000}}},
        {"SHLD by -32 clears", {0x412D}, {{R1, 0x80000000}, {R2, 0xFFFFFFE0}}, {{R1, 0}}},
        {"SHLD by -1", {0x412D}, {{R1, 0x80000004}, {R2, 0xFFFFFFFF}}, {{R1, 0x40000002}}},
        {"SHLD by -31", {0x412D}, {{R1, 0x80000000}, {R2, 0xFFFFFFE1}}, {{R1, 1}}},
    };
    for (const auto& c : cases) run_instruction_case(c);
}

// Guest memory is little-endian here, so a byte at offset 3 of a word appears as its top byte:
// 0x77 stored at DATA + 3 reads back as 0x77000000.
TEST_F(IntegerInstructions, LoadsAndStoresThroughRegisters)
{
    // The fourth and fifth braces are memory before and after. Byte and word stores first set the
    // whole 32-bit word, which exposes a store that is too wide or lands in the wrong lane.
    // Displacements count in units of the operand size: MOV.W @(2,R1) reaches DATA + 4 and MOV.L
    // @(3,R1) DATA + 12. They are unsigned, so @(255,GBR) is DATA + 0xFF, not DATA - 1. The byte
    // logic forms address R0 + GBR; with R0 1, AND.B changes only bits 8 to 15.
    const InstructionCase cases[] = {
        {"MOV.B @Rm sign-extends", {0x6210}, {{R1, DATA}}, {{R2, 0xFFFFFF80}}, {{DATA, 0x00000080}}},
        {"MOV.W @Rm sign-extends", {0x6211}, {{R1, DATA}}, {{R2, 0xFFFF8000}}, {{DATA, 0x00008000}}},
        {"MOV.L @Rm", {0x6212}, {{R1, DATA}}, {{R2, 0x80000000}}, {{DATA, 0x80000000}}},
        {"MOV.L @R3+,R3 keeps the loaded value", {0x6336}, {{R3, DATA}}, {{R3, 0xAABBCCDD}}, {{DATA, 0xAABBCCDD}}},
        {"MOV.L @R3+,R4", {0x6436}, {{R3, DATA}}, {{R4, 0xAABBCCDD}, {R3, DATA + 4}}, {{DATA, 0xAABBCCDD}}},
        {"MOV.B @R1+,R2", {0x6214}, {{R1, DATA}}, {{R2, 0xFFFFFF80}, {R1, DATA + 1}}, {{DATA, 0x80}}},
        {"MOV.W @R1+,R2", {0x6215}, {{R1, DATA}}, {{R2, 0x1234}, {R1, DATA + 2}}, {{DATA, 0x1234}}},
        {"MOV.B Rm,@Rn", {0x2120}, {{R1, DATA}, {R2, 0x123456AB}}, {}, {{DATA, 0}}, {{DATA, 0xAB}}},
        {"MOV.W Rm,@Rn", {0x2121}, {{R1, DATA}, {R2, 0x1234ABCD}}, {}, {{DATA, 0}}, {{DATA, 0xABCD}}},
        {"MOV.L R5,@-R5 stores the lowered R5", {0x2556}, {{R5, DATA + 0x1000}}, {{R5, DATA + 0xFFC}}, {}, {{DATA + 0xFFC, DATA + 0xFFC}}},
        {"MOV.W Rm,@-Rn", {0x2215}, {{R2, DATA + 4}, {R1, 0xBEEF}}, {{R2, DATA + 2}}, {{DATA, 0}}, {{DATA, 0xBEEF0000}}},
        {"MOV.B Rm,@-Rn", {0x2214}, {{R2, DATA + 4}, {R1, 0x77}}, {{R2, DATA + 3}}, {{DATA, 0}}, {{DATA, 0x77000000}}},
        {"MOV.B Rm,@(R0,Rn)", {0x0214}, {{R0, 2}, {R2, DATA}, {R1, 0x99}}, {}, {{DATA, 0}}, {{DATA, 0x00990000}}},
        {"MOV.L @(R0,Rm),Rn", {0x021E}, {{R0, 4}, {R1, DATA}}, {{R2, 0x01020304}}, {{DATA + 4, 0x01020304}}},
        {"MOV.W @(R0,Rm),Rn", {0x021D}, {{R0, 4}, {R1, DATA}}, {{R2, 0xFFFFF000}}, {{DATA + 4, 0xF000}}},
        {"MOV.B R0,@(3,R1)", {0x8013}, {{R0, 0x5A}, {R1, DATA}}, {}, {{DATA, 0}}, {{DATA, 0x5A000000}}},
        {"MOV.W R0,@(2,R1)", {0x8112}, {{R0, 0x1234}, {R1, DATA}}, {}, {{DATA + 4, 0}}, {{DATA + 4, 0x1234}}},
        {"MOV.B @(1,R1),R0", {0x8411}, {{R1, DATA}}, {{R0, 0xFFFFFFFF}}, {{DATA, 0x0000FF00}}},
        {"MOV.W @(2,R1),R0", {0x8512}, {{R1, DATA}}, {{R0, 0xFFFF8001}}, {{DATA + 4, 0x8001}}},
        {"MOV.L R2,@(3,R1)", {0x1123}, {{R1, DATA}, {R2, 0xCAFEBABE}}, {}, {}, {{DATA + 12, 0xCAFEBABE}}},
        {"MOV.L @(3,R1),R2", {0x5213}, {{R1, DATA}}, {{R2, 0x0BADF00D}}, {{DATA + 12, 0x0BADF00D}}},
        {"MOV.L R0,@(2,GBR)", {0xC202}, {{GBR, DATA}, {R0, 0x11112222}}, {}, {}, {{DATA + 8, 0x11112222}}},
        {"MOV.W @(1,GBR),R0", {0xC501}, {{GBR, DATA}}, {{R0, 0xFFFF9000}}, {{DATA, 0x90000000}}},
        {"MOV.B @(255,GBR),R0", {0xC4FF}, {{GBR, DATA}}, {{R0, 0x7F}}, {{DATA + 0xFC, 0x7F000000}}},
        {"MOV.B R0,@(4,GBR)", {0xC004}, {{GBR, DATA}, {R0, 0xABC}}, {}, {{DATA + 4, 0}}, {{DATA + 4, 0xBC}}},
        {"MOV.L @(4,GBR),R0", {0xC604}, {{GBR, DATA}}, {{R0, 0x44332211}}, {{DATA + 16, 0x44332211}}},
        {"MOV.W R0,@(2,GBR)", {0xC102}, {{GBR, DATA}, {R0, 0x7777}}, {}, {{DATA + 4, 0}}, {{DATA + 4, 0x7777}}},
        {"MOVCA.L", {0x01C3}, {{R1, DATA}, {R0, 0x13572468}}, {}, {}, {{DATA, 0x13572468}}},
        {"TAS.B of zero", {0x411B}, {{R1, DATA}}, {{T, 1}}, {{DATA, 0}}, {{DATA, 0x80}}},
        {"TAS.B of nonzero", {0x411B}, {{R1, DATA}, {T, 1}}, {{T, 0}}, {{DATA, 1}}, {{DATA, 0x81}}},
        {"AND.B", {0xCD0F}, {{GBR, DATA}, {R0, 1}}, {}, {{DATA, 0x0000FF00}}, {{DATA, 0x00000F00}}},
        {"OR.B", {0xCFF0}, {{GBR, DATA}, {R0, 0}}, {}, {{DATA, 0x11}}, {{DATA, 0xF1}}},
        {"XOR.B", {0xCEFF}, {{GBR, DATA}, {R0, 0}}, {}, {{DATA, 0x0F}}, {{DATA, 0xF0}}},
        {"TST.B writes nothing", {0xCC80}, {{GBR, DATA}, {R0, 0}}, {{T, 1}}, {{DATA, 0x7F}}, {{DATA, 0x7F}}},
    };
    for (const auto& c : cases) run_instruction_case(c);
}

// A branch and its slot run as a single step, so the slot rows expect PC at the branch target
// while the load must still use the slot's own address.
TEST_F(IntegerInstructions, PcRelativeLoadsUseTheInstructionsOwnAddress)
{
    // The literal placement tells right from wrong addressing. In the MOV.W slot row the value
    // fills the upper half of the word at CODE + 8, which is CODE + 10; counting from the branch
    // instead would read the lower half and give 0. BRA 0x010 goes to A + 4 + 2 * 0x10, hence the
    // 0x20 in the expected PC.
    const InstructionCase cases[] = {
        // CODE_ADDRESS is 4-byte aligned: the literal of MOV.L sits at CODE + 4 + 4 * disp.
        {"MOV.L @(disp,PC)", {0xD102}, {}, {{R1, 0x12345678}}, {{CODE_ADDRESS + 12, 0x12345678}}},
        {"MOV.W @(disp,PC) sign-extends", {0x9102}, {}, {{R1, 0xFFFF8765}}, {{CODE_ADDRESS + 8, 0x00008765}}},
        {"MOVA", {0xC710}, {}, {{R0, CODE_ADDRESS + 4 + 0x40}}},
        // In a delay slot the slot's own address counts: BRA at A, slot at A + 2 reads A + 2 + 4 + 4.
        {"MOV.W @(disp,PC) in a delay slot", {0xA010, 0x9102}, {}, {{R1, 0x4321}, {PC, CODE_ADDRESS + 4 + 0x20}},
         {{CODE_ADDRESS + 8, 0x43210000}}},
        // The slot at A + 2 is not 4-byte aligned: its MOV.L literal is at ((A + 2) & ~3) + 4 + 4.
        {"MOV.L @(disp,PC) in a delay slot", {0xA010, 0xD101}, {}, {{R1, 0x0A0B0C0D}, {PC, CODE_ADDRESS + 4 + 0x20}},
         {{CODE_ADDRESS + 8, 0x0A0B0C0D}}},
    };
    for (const auto& c : cases) run_instruction_case(c);
}

// S chooses between plain 64-bit accumulation in MACH:MACL and a clamp, which is at 32 bits for
// MAC.W and at 48 bits for MAC.L.
TEST_F(IntegerInstructions, MultiplyAccumulateSaturatesOnlyWithS)
{
    // The plain MAC.W row computes 3 * -2 + 5 = -1 across both registers. With S, 0x7FFFFFF0 +
    // 0x10000 passes the 32-bit limit, so MACL stops at 0x7FFFFFFF and bit 0 of MACH records the
    // overflow. The two MAC.L rows with 0x00007FFF:0xFFFFFFF0 differ only in S: adding 0x100
    // clamps in one and carries into 0x00008000:0x000000F0 in the other. When both operands use
    // R4, the second read must see the first increment: 2 and then 3 are read, giving 6.
    const InstructionCase cases[] = {
        {"MAC.W plain", {0x412F}, {{R1, DATA}, {R2, DATA + 4}, {MACH, 0}, {MACL, 5}},
         {{MACH, 0xFFFFFFFF}, {MACL, 0xFFFFFFFF}, {R1, DATA + 2}, {R2, DATA + 6}}, {{DATA, 3}, {DATA + 4, 0xFFFE}}},
        {"MAC.W saturates high", {0x412F}, {{R1, DATA}, {R2, DATA + 4}, {S, 1}, {MACH, 0x12340000}, {MACL, 0x7FFFFFF0}},
         {{MACL, 0x7FFFFFFF}, {MACH, 0x12340001}}, {{DATA, 0x100}, {DATA + 4, 0x100}}},
        {"MAC.W saturates low", {0x412F}, {{R1, DATA}, {R2, DATA + 4}, {S, 1}, {MACL, 0x80000010}},
         {{MACL, 0x80000000}, {MACH, 1}}, {{DATA, 0x100}, {DATA + 4, 0xFF00}}},
        {"MAC.W in range clears MACH bit 0", {0x412F}, {{R1, DATA}, {R2, DATA + 4}, {S, 1}, {MACH, 0x12340001}, {MACL, 0}},
         {{MACL, 5}, {MACH, 0x12340000}}, {{DATA, 5}, {DATA + 4, 1}}},
        {"MAC.W @R4+,@R4+ reads two elements", {0x444F}, {{R4, DATA}, {MACH, 0}, {MACL, 0}},
         {{MACL, 6}, {R4, DATA + 4}}, {{DATA, 0x00030002}}},
        {"MAC.L saturates", {0x012F}, {{R1, DATA}, {R2, DATA + 4}, {S, 1}, {MACH, 0x00007FFF}, {MACL, 0xFFFFFFF0}},
         {{MACH, 0x00007FFF}, {MACL, 0xFFFFFFFF}, {R1, DATA + 4}, {R2, DATA + 8}}, {{DATA, 0x10}, {DATA + 4, 0x10}}},
        {"MAC.L saturates negative", {0x012F}, {{R1, DATA}, {R2, DATA + 4}, {S, 1}, {MACH, 0xFFFF8000}, {MACL, 0}},
         {{MACH, 0xFFFF8000}, {MACL, 0}}, {{DATA, 0xFFFFFFFF}, {DATA + 4, 1}}},
        {"MAC.L small sum with S", {0x012F}, {{R1, DATA}, {R2, DATA + 4}, {S, 1}, {MACH, 0}, {MACL, 0}},
         {{MACH, 0}, {MACL, 12}}, {{DATA, 3}, {DATA + 4, 4}}},
        {"MAC.L without S wraps past 48 bits", {0x012F}, {{R1, DATA}, {R2, DATA + 4}, {MACH, 0x00007FFF}, {MACL, 0xFFFFFFF0}},
         {{MACH, 0x00008000}, {MACL, 0x000000F0}}, {{DATA, 0x10}, {DATA + 4, 0x10}}},
        {"MAC.L @R4+,@R4+", {0x044F}, {{R4, DATA}, {MACH, 0}, {MACL, 0}},
         {{MACH, 0xFFFFFFFF}, {MACL, 0xFFFFFFF8}, {R4, DATA + 8}}, {{DATA, 0xFFFFFFFE}, {DATA + 4, 4}}},
    };
    for (const auto& c : cases) run_instruction_case(c);
}

}  // namespace

}  // namespace talvo
