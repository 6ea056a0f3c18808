// The disassembler against the house format, row group by row group, and against the
// interpreter tree: "????" exactly where the interpreter finds no instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cpu/interpreter.h"
#include "debugger/disassembler.h"
#include "support/interpreter_leaf.h"

namespace talvo {

namespace {

// FPSCR mode bits, written out here rather than taken from the code under test.
constexpr uint32_t PR = 0x00080000;
constexpr uint32_t SZ = 0x00100000;
constexpr uint32_t FR = 0x00200000;
constexpr uint32_t DN = 0x00040000;
constexpr uint32_t CAUSE_FLAGS_ENABLES_RM = 0x0003FFFF;

struct TextCase {
    uint16_t opcode;
    const char* text;
};

struct FpuTextCase {
    uint16_t opcode;
    uint32_t fpscr;
    const char* text;
};

// One case per row that FPSCR does not affect. Register numbers differ between the two fields of
// every case, so a swapped order shows.
TEST(Disassembler, RowsThatFpscrDoesNotAffect)
{
    const TextCase cases[] = {
        // Texts without operands; the ignored nibble is set, and PREF and OCB* hide their register.
        {0x0708, "CLRT"}, {0x0709, "NOP"}, {0x070B, "RTS"}, {0x0718, "SETT"}, {0x0719, "DIV0U"}, {0x071B, "SLEEP"},
        {0x0728, "CLRMAC"}, {0x072B, "RTE"}, {0x0738, "LTLB"}, {0x0748, "CLRS"}, {0x0758, "SETS"}, {0x0783, "PREF"},
        {0x0793, "OCBI"}, {0x07A3, "OCBP"}, {0x07B3, "OCBWB"}, {0xF3FD, "FSCHG"}, {0xFBFD, "FRCHG"},
        // One register from bits 8-11; in the banked rows the bank register comes from the pattern.
        {0x0302, "STC SR,R3"}, {0x0A03, "BSRF R10"}, {0x010A, "STS MACH,R1"}, {0x0812, "STC GBR,R8"},
        {0x0F1A, "STS MACL,R15"}, {0x0622, "STC VBR,R6"}, {0x0D23, "BRAF R13"}, {0x0429, "MOVT R4"},
        {0x0B2A, "STS PR,R11"}, {0x0232, "STC SSR,R2"}, {0x093A, "STC SGR,R9"}, {0x0042, "STC SPC,R0"},
        {0x075A, "STS FPUL,R7"}, {0x0E6A, "STS FPSCR,R14"}, {0x0582, "STC R0_BANK,R5"}, {0x0C92, "STC R1_BANK,R12"},
        {0x03A2, "STC R2_BANK,R3"}, {0x0AB2, "STC R3_BANK,R10"}, {0x01C2, "STC R4_BANK,R1"},
        {0x08C3, "MOVCA R0,@R8"}, {0x0FD2, "STC R5_BANK,R15"}, {0x06E2, "STC R6_BANK,R6"},
        {0x0DF2, "STC R7_BANK,R13"}, {0x04FA, "STC DBR,R4"}, {0x4B00, "SHLL R11"}, {0x4201, "SHLR R2"},
        {0x4902, "STS MACH,@-R9"}, {0x4003, "STC SR,@-R0"}, {0x4704, "ROTL R7"}, {0x4E05, "ROTR R14"},
        {0x4506, "LDC @R5+,MACH"}, {0x4C07, "LDC @R12+,SR"}, {0x4308, "SHL2 R3"}, {0x4A09, "SHLR2 R10"},
        {0x410A, "LDC R1,MACH"}, {0x480B, "JSR @R8"}, {0x4F0E, "LDC R15,SR"}, {0x4610, "DT R6"},
        {0x4D11, "CMP/PZ R13"}, {0x4412, "STS MACL,@-R4"}, {0x4B13, "STC GBR,@-R11"}, {0x4215, "CMP/PL R2"},
        {0x4916, "LDC @R9+,MACL"}, {0x4017, "LDC @R0+,GBR"}, {0x4718, "SHL8 R7"}, {0x4E19, "SHLR8 R14"},
        {0x451A, "LDC R5,MACL"}, {0x4C1B, "TAS @R12"}, {0x431E, "LDC R3,GBR"}, {0x4A20, "SHAL R10"},
        {0x4121, "SHAR R1"}, {0x4822, "STS PR,@-R8"}, {0x4F23, "STC VBR,@-R15"}, {0x4624, "ROTCL R6"},
        {0x4D25, "ROTCR R13"}, {0x4426, "LDC @R4+,PR"}, {0x4B27, "LDC @R11+,VBR"}, {0x4228, "SHL16 R2"},
        {0x4929, "SHLR16 R9"}, {0x402A, "LDC R0,PR"}, {0x472B, "JMP @R7"}, {0x4E2E, "LDC R14,VBR"},
        {0x4532, "STC SGR,@-R5"}, {0x4C33, "STC SSR,@-R12"}, {0x4337, "LDC @R3+,SSR"}, {0x4A3E, "LDC R10,SSR"},
        {0x4143, "STC SPC,@-R1"}, {0x4847, "LDC @R8+,SPC"}, {0x4F4E, "LDC R15,SPC"}, {0x4652, "STS FPUL,@-R6"},
        {0x4D56, "LDC @R13+,FPUL"}, {0x445A, "LDC R4,FPUL"}, {0x4B62, "STS FPSCR,@-R11"}, {0x4266, "LDC @R2+,FPSCR"},
        {0x496A, "LDC R9,FPSCR"}, {0x4083, "STC R0_BANK,@-R0"}, {0x4787, "LDC @R7+,R0_BANK"},
        {0x4E8E, "LDC R14,R0_BANK"}, {0x4593, "STC R1_BANK,@-R5"}, {0x4C97, "LDC @R12+,R1_BANK"},
        {0x439E, "LDC R3,R1_BANK"}, {0x4AA3, "STC R2_BANK,@-R10"}, {0x41A7, "LDC @R1+,R2_BANK"},
        {0x48AE, "LDC R8,R2_BANK"}, {0x4FB3, "STC R3_BANK,@-R15"}, {0x46B7, "LDC @R6+,R3_BANK"},
        {0x4DBE, "LDC R13,R3_BANK"}, {0x44C3, "STC R4_BANK,@-R4"}, {0x4BC7, "LDC @R11+,R4_BANK"},
        {0x42CE, "LDC R2,R4_BANK"}, {0x49D3, "STC R5_BANK,@-R9"}, {0x40D7, "LDC @R0+,R5_BANK"},
        {0x47DE, "LDC R7,R5_BANK"}, {0x4EE3, "STC R6_BANK,@-R14"}, {0x45E7, "LDC @R5+,R6_BANK"},
        {0x4CEE, "LDC R12,R6_BANK"}, {0x43F2, "STC DBR,@-R3"}, {0x4AF3, "STC R7_BANK,@-R10"},
        {0x41F6, "LDC @R1+,DBR"}, {0x48F7, "LDC @R8+,R7_BANK"}, {0x4FFA, "LDC R15,DBR"}, {0x46FE, "LDC R6,R7_BANK"},
        // Two registers, m (bits 4-7) before n (bits 8-11).
        {0x0144, "MOV.B R4,@(R0,R1)"}, {0x06A5, "MOV.W R10,@(R0,R6)"}, {0x0B06, "MOV.L R0,@(R0,R11)"},
        {0x0067, "MUL.L R6,R0"}, {0x05CC, "MOV.B @(R0,R12),R5"}, {0x0A2D, "MOV.W @(R0,R2),R10"},
        {0x0F8E, "MOV.L @(R0,R8),R15"}, {0x04EF, "MAC.L @R14+,@R4+"}, {0x2940, "MOV.B R4,@R9"},
        {0x2EA1, "MOV.W R10,@R14"}, {0x2302, "MOV.L R0,@R3"}, {0x2864, "MOV.B R6,@-R8"}, {0x2DC5, "MOV.W R12,@-R13"},
        {0x2236, "MOV.L R3,@-R2"}, {0x2787, "DIV0S R8,R7"}, {0x2CE8, "TST R14,R12"}, {0x2149, "AND R4,R1"},
        {0x26AA, "XOR R10,R6"}, {0x2B0B, "OR R0,R11"}, {0x206C, "CMP/STR R6,R0"}, {0x25CD, "XTRCT R12,R5"},
        {0x2A2E, "MULU.W R2,R10"}, {0x2F8F, "MULS.W R8,R15"}, {0x34E0, "CMP/EQ R14,R4"}, {0x3942, "CMP/HS R4,R9"},
        {0x3EA3, "CMP/GE R10,R14"}, {0x3304, "DIV1 R0,R3"}, {0x3865, "MULU.L R6,R8"}, {0x3DC6, "CMP/HI R12,R13"},
        {0x3237, "CMP/GT R3,R2"}, {0x3788, "SUB R8,R7"}, {0x3CEA, "SUBC R14,R12"}, {0x314B, "SUBV R4,R1"},
        {0x36AC, "ADD R10,R6"}, {0x3B0D, "MULS.L R0,R11"}, {0x306E, "ADDC R6,R0"}, {0x35CF, "ADDV R12,R5"},
        {0x4A2C, "SHAD R2,R10"}, {0x4F8D, "SHLD R8,R15"}, {0x44EF, "MAC.W @R14+,@R4+"}, {0x6940, "MOV.B @R4,R9"},
        {0x6EA1, "MOV.W @R10,R14"}, {0x6302, "MOV.L @R0,R3"}, {0x6863, "MOV R6,R8"}, {0x6DC4, "MOV.B @R12+,R13"},
        {0x6235, "MOV.W @R3+,R2"}, {0x6786, "MOV.L @R8+,R7"}, {0x6CE7, "NOT R14,R12"}, {0x6148, "SWAP.B R4,R1"},
        {0x66A9, "SWAP.W R10,R6"}, {0x6B0A, "NEGC R0,R11"}, {0x606B, "NEG R6,R0"}, {0x65CC, "EXTU.B R12,R5"},
        {0x6A2D, "EXTU.W R2,R10"}, {0x6F8E, "EXTS.B R8,R15"}, {0x64EF, "EXTS.W R14,R4"},
        // Immediates and displacements: the raw field, unsigned, unscaled, in upper-case hex.
        {0x15C3, "MOV.L R12,@(0x3,R5)"}, {0x58F9, "MOV.L @(0x9,R15),R8"}, {0x7B7F, "ADD 0x7F,R11"},
        {0x80E3, "MOV.B R0,@(0x3,R14)"}, {0x8119, "MOV.W R0,@(0x9,R1)"}, {0x84BC, "MOV.B @(0xC,R11),R0"},
        {0x85E3, "MOV.W @(0x3,R14),R0"}, {0x88F3, "CMP/EQ 0xF3,R0"}, {0x8905, "BT 0x5"}, {0x8B80, "BF 0x80"},
        {0x8D7F, "BTS 0x7F"}, {0x8FF3, "BF/S 0xF3"}, {0x9905, "MOV.W @(0x5,PC),R9"}, {0xA07F, "BRA 0x7F"},
        {0xBABC, "BSR 0xABC"}, {0xC0F3, "MOV.B R0,@(0xF3,GBR)"}, {0xC105, "MOV.W R0,@(0x5,GBR)"},
        {0xC280, "MOV.L R0,@(0x80,GBR)"}, {0xC37F, "TRAPA 0x7F"}, {0xC4F3, "MOV.B @(0xF3,GBR),R0"},
        {0xC505, "MOV.W @(0x5,GBR),R0"}, {0xC680, "MOV.L @(0x80,GBR),R0"}, {0xC77F, "MOVA @(0x7F,PC),R0"},
        {0xC8F3, "TST 0xF3,R0"}, {0xC905, "AND 0x5,R0"}, {0xCA80, "XOR 0x80,R0"}, {0xCB7F, "OR 0x7F,R0"},
        {0xCCF3, "TST 0xF3,@(R0,GBR)"}, {0xCD05, "AND.B 0x5,@(R0,GBR)"}, {0xCE80, "XOR 0x80,@(R0,GBR)"},
        {0xCF7F, "OR 0x7F,@(R0,GBR)"}, {0xD2F3, "MOV.L @(0xF3,PC),R2"}, {0xE505, "MOV 0x5,R5"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(disassemble(c.opcode, 0), c.text) << std::hex << "opcode 0x" << c.opcode;
        EXPECT_EQ(disassemble(c.opcode, PR | SZ | FR), c.text) << std::hex << "opcode 0x" << c.opcode;
    }
}

// The arithmetic rows follow PR; every FMOV row follows SZ alone (PR never makes an FMOV a pair
// move), and with SZ = 1 an odd field names the other bank's pair XD, an even one DR; pairs and
// vectors print as their numbers (FR2:FR3 is DR1, FR4-FR7 is FV1).
TEST(Disassembler, FloatingPointRowsFollowPrAndSz)
{
    const FpuTextCase cases[] = {
        // Arithmetic: FRn with PR = 0, DR(n / 2) with PR = 1; SZ plays no part.
        {0xF5A0, 0, "FADD FR10,FR5"}, {0xF5A0, PR, "FADD DR5,DR2"}, {0xF5A0, SZ, "FADD FR10,FR5"},
        {0xF5A1, 0, "FSUB FR10,FR5"}, {0xF5A1, PR, "FSUB DR5,DR2"},
        {0xF5A2, 0, "FMUL FR10,FR5"}, {0xF5A2, PR, "FMUL DR5,DR2"},
        {0xF5A3, 0, "FDIV FR10,FR5"}, {0xF5A3, PR, "FDIV DR5,DR2"},
        {0xF5A4, 0, "FCMP/EQ FR10,FR5"}, {0xF5A4, PR, "FCMP/EQ DR5,DR2"},
        {0xF5A5, 0, "FCMP/GT FR10,FR5"}, {0xF5A5, PR | SZ, "FCMP/GT DR5,DR2"},
        {0xF74D, 0, "FNEG FR7"}, {0xF74D, PR, "FNEG DR3"},
        {0xF75D, 0, "FABS FR7"}, {0xF75D, PR, "FABS DR3"},
        {0xF76D, 0, "FSQRT FR7"}, {0xF76D, PR, "FSQRT DR3"},
        {0xF72D, 0, "FLOAT FPUL,FR7"}, {0xF72D, PR, "FLOAT FPUL,DR3"},
        {0xF73D, 0, "FTRC FR7,FPUL"}, {0xF73D, PR, "FTRC DR3,FPUL"},
        // Single-precision rows whatever PR and SZ say.
        {0xF5AE, PR | SZ, "FMAC FR0,FR10,FR5"},
        {0xF70D, PR | SZ, "FSTS FPUL,FR7"},
        {0xF71D, PR | SZ, "FLDS FR7,FPUL"},
        {0xF78D, PR, "FLDI0 FR7"},
        {0xF79D, PR, "FLDI1 FR7"},
        // Always doubles, always vectors.
        {0xF7AD, 0, "FCNVSD FPUL,DR3"}, {0xF9BD, 0, "FCNVDS DR4,FPUL"},
        {0xF0ED, PR, "FIPR FV0,FV0"}, {0xF6ED, 0, "FIPR FV2,FV1"}, {0xFBED, 0, "FIPR FV3,FV2"},
        {0xF1FD, 0, "FTRV XMTRX,FV0"}, {0xF5FD, 0, "FTRV XMTRX,FV1"}, {0xF9FD, 0, "FTRV XMTRX,FV2"},
        {0xFDFD, PR, "FTRV XMTRX,FV3"},
        {0xF3FD, PR | SZ, "FSCHG"}, {0xFBFD, PR | SZ, "FRCHG"},

        // FMOV loads (n = 5 or 4, m = 3).
        {0xF538, 0, "FMOV.S @R3,FR5"}, {0xF538, PR, "FMOV.S @R3,FR5"},
        {0xF438, SZ, "FMOV @R3,DR2"}, {0xF538, SZ, "FMOV @R3,XD2"}, {0xF538, SZ | PR, "FMOV @R3,XD2"},
        {0xF539, 0, "FMOV.S @R3+,FR5"}, {0xF539, PR, "FMOV.S @R3+,FR5"},
        {0xF439, SZ, "FMOV @R3+,DR2"}, {0xF539, SZ, "FMOV @R3+,XD2"},
        {0xF536, 0, "FMOV.S @(R0,R3),FR5"}, {0xF536, PR, "FMOV.S @(R0,R3),FR5"},
        {0xF436, SZ, "FMOV @(R0,R3),DR2"}, {0xF536, SZ, "FMOV @(R0,R3),XD2"},
        // FMOV stores (m = 3 or 2, n = 5).
        {0xF53A, 0, "FMOV.S FR3,@R5"}, {0xF53A, PR, "FMOV.S FR3,@R5"},
        {0xF52A, SZ, "FMOV DR1,@R5"}, {0xF53A, SZ, "FMOV XD1,@R5"}, {0xF53A, SZ | PR, "FMOV XD1,@R5"},
        {0xF53B, 0, "FMOV.S FR3,@-R5"}, {0xF53B, PR, "FMOV.S FR3,@-R5"},
        {0xF52B, SZ, "FMOV DR1,@-R5"}, {0xF53B, SZ, "FMOV XD1,@-R5"},
        {0xF537, 0, "FMOV.S FR3,@(R0,R5)"}, {0xF537, PR, "FMOV.S FR3,@(R0,R5)"},
        {0xF527, SZ, "FMOV DR1,@(R0,R5)"}, {0xF537, SZ, "FMOV XD1,@(R0,R5)"},
        // FMOV register to register: each operand by its own low bit.
        {0xF53C, 0, "FMOV FR3,FR5"}, {0xF53C, PR, "FMOV FR3,FR5"},
        {0xF42C, SZ, "FMOV DR1,DR2"}, {0xF52C, SZ, "FMOV DR1,XD2"}, {0xF43C, SZ, "FMOV XD1,DR2"},
        {0xF53C, SZ, "FMOV XD1,XD2"}, {0xF53C, SZ | PR, "FMOV XD1,XD2"},

        // No instruction.
        {0xF12F, 0, "????"}, {0xF17D, PR, "????"}, {0xF1CD, 0, "????"}, {0xF1DD, SZ, "????"},
        {0xF0FD, 0, "????"}, {0xF2FD, 0, "????"}, {0xF7FD, 0, "????"}, {0xFFFD, 0, "????"},
    };
    for (const FpuTextCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode << ", FPSCR 0x" << c.fpscr);
        EXPECT_EQ(disassemble(c.opcode, c.fpscr), c.text);
        // The bank, DN, RM and the cause, flag and enable bits change no text.
        EXPECT_EQ(disassemble(c.opcode, c.fpscr | FR | DN | CAUSE_FLAGS_ENABLES_RM), c.text);
    }
}

TEST(Disassembler, EdgeCasesOfTheFormat)
{
    const FpuTextCase cases[] = {
        {0x0000, 0, "????"}, {0xFFFF, 0, "????"}, {0x4036, 0, "????"}, {0x4F36, 0, "????"},
        // Immediates are not sign-extended, branch fields not turned into targets.
        {0xE3FF, 0, "MOV 0xFF,R3"}, {0x7FFF, 0, "ADD 0xFF,R15"},
        {0xA0FF, 0, "BRA 0xFF"}, {0xAFFE, 0, "BRA 0xFFE"},
        // The displacement field 8, not the byte offset 32.
        {0x1A58, 0, "MOV.L R5,@(0x8,R10)"},
        {0x0C07, 0, "MUL.L R0,R12"}, {0x0E29, 0, "MOVT R14"}, {0x0CC3, 0, "MOVCA R0,@R12"},
        {0xCB12, 0, "OR 0x12,R0"}, {0xCE12, 0, "XOR 0x12,@(R0,GBR)"},
        {0x4523, 0, "STC VBR,@-R5"}, {0x45F2, 0, "STC DBR,@-R5"},
        // FMOV follows SZ alone: a single move with SZ = 0 whatever PR says.
        {0xF24C, 0, "FMOV FR4,FR2"}, {0xF24C, SZ, "FMOV DR2,DR1"}, {0xF24C, PR, "FMOV FR4,FR2"},
        {0xF35C, PR, "FMOV FR5,FR3"}, {0xF35C, SZ, "FMOV XD2,XD1"},
        {0xF0ED, 0, "FIPR FV0,FV0"}, {0xF6ED, 0, "FIPR FV2,FV1"},
        // Bits 8-11 are ignored there.
        {0x0D08, 0, "CLRT"}, {0x0008, 0, "CLRT"},
        // Zero immediates print as 0x0.
        {0xE000, 0, "MOV 0x0,R0"}, {0x8900, 0, "BT 0x0"},
    };
    for (const FpuTextCase& c : cases) {
        EXPECT_EQ(disassemble(c.opcode, c.fpscr), c.text) << std::hex << "opcode 0x" << c.opcode << ", FPSCR 0x" << c.fpscr;
    }
}

TEST(Disassembler, UsesTheLowSixteenBitsOfTheValue)
{
    EXPECT_EQ(disassemble(0x1234E3FF, 0), "MOV 0xFF,R3");
    EXPECT_EQ(disassemble(0xFFFF0009, 0), "NOP");
    EXPECT_EQ(disassemble(0x00010000, 0), "????");
}


// All 65,536 opcodes in every PR / SZ mode: "????" exactly where the interpreter runs
// illegal_opcode, and outside the floating-point group the same text in every mode.
TEST(Disassembler, QuestionMarksExactlyWhereTheInterpreterIsIllegal)
{
    const uint32_t modes[] = {0, PR, SZ, PR | SZ};
    int failures = 0;
    for (uint32_t op = 0; op <= 0xFFFF && failures < 20; op++) {
        const bool illegal = interpreter_leaf(static_cast<uint16_t>(op)) == &illegal_opcode;
        const std::string first = disassemble(op, 0);
        for (uint32_t fpscr : modes) {
            const std::string text = disassemble(op, fpscr);
            const bool shown_illegal = text == "????";
            const bool fpu_group = (op >> 12) == 0xF;
            if (shown_illegal != illegal || text.empty() || (!illegal && text.find('?') != std::string::npos) ||
                (!fpu_group && text != first)) {
                ADD_FAILURE() << std::hex << "opcode 0x" << op << ", FPSCR 0x" << fpscr << ": \"" << text
                              << "\", interpreter illegal = " << illegal;
                failures++;
            }
        }
    }
}

}  // namespace

}  // namespace talvo
