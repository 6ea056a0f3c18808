// Two faults the x86-64 backend once had, each where it showed: a folded frame load whose
// immediate and displacement sum to a negative offset, and a block cut right after an instruction
// that the backend translates two ways, with a register the block writes before it reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translator/translator.h"
#include "translator_machine.h"

namespace talvo {

namespace {

class Shortcuts : public TranslatorMachine {};

constexpr uint32_t FRAME = 0x8C800100;

// loop: MOV Rm,Rn; ADD #imm,Rn; MOV.L @(disp,Rn),Rn; ADD Rn,R6; DT R4; BF loop, three passes, as
// GCC writes a frame-relative load at -O2. The words around FRAME hold their own addresses, so a
// load from the wrong place shows. With m = n the register is its own base.
GuestProgram frame_load_loop(int32_t imm, uint32_t disp, uint32_t m, uint32_t n)
{
    GuestProgram p;
    if (m == n) {
        p.code.push_back(static_cast<uint16_t>(0x6003 | n << 8 | 1 << 4));  // MOV R1,Rn: the base again
    }
    p.code.push_back(static_cast<uint16_t>(0x6003 | n << 8 | m << 4));
    p.code.push_back(static_cast<uint16_t>(0x7000 | n << 8 | (static_cast<uint32_t>(imm) & 0xFF)));
    p.code.push_back(static_cast<uint16_t>(0x5000 | n << 8 | n << 4 | disp));
    p.code.push_back(static_cast<uint16_t>(0x306C | n << 4));  // ADD Rn,R6
    p.code.push_back(0x4410);                                   // DT R4
    const auto back = static_cast<uint32_t>(-static_cast<int32_t>(p.code.size()) - 2);
    p.code.push_back(static_cast<uint16_t>(0x8B00 | (back & 0xFF)));  // BF to the first instruction
    p.end_pc = p.code_address + 2 * static_cast<uint32_t>(p.code.size());
    p.code.push_back(BRA_SELF);
    p.code.push_back(NOP);
    GuestData words{FRAME - 256, {}};
    for (uint32_t address = FRAME - 256; address < FRAME + 256; address += 4) {
        for (int byte = 0; byte < 4; byte++) {
            words.bytes.push_back(static_cast<uint8_t>(address >> (8 * byte)));
        }
    }
    p.data.push_back(words);
    p.initial.r[1] = FRAME;
    p.initial.r[m] = FRAME;
    p.initial.r[4] = 3;
    p.initial.pc = p.code_address;
    p.initial.sr = RESET_SR;
    p.initial.fpscr = RESET_FPSCR;
    return p;
}

TEST_F(Shortcuts, AFoldedFrameLoadReadsRmPlusImmPlusDispForEverySignAndSize)
{
    const int32_t immediates[] = {-128, -64, -8, -4, -1, 0, 1, 4, 127};
    const uint32_t displacements[] = {0, 1, 15};
    struct Registers {
        uint32_t m, n;
    };
    const Registers pairs[] = {{1, 7}, {7, 7}, {7, 1}};
    for (const int32_t imm : immediates) {
        for (const uint32_t disp : displacements) {
            for (const Registers& r : pairs) {
                const GuestProgram program = frame_load_loop(imm, disp, r.m, r.n);
                const uint32_t address = FRAME + static_cast<uint32_t>(imm) + 4 * disp;
                const std::string label = "imm " + std::to_string(imm) + ", disp " + std::to_string(disp) + ", R" +
                                          std::to_string(r.m) + " to R" + std::to_string(r.n);
                const MachineState reference = run_program(program, Engine::interpreter);
                if (address % 4 == 0) {
                    EXPECT_EQ(address, reference.cpu.r[r.n]) << label << ": the interpreter";
                }
                for (Engine engine : available_engines()) {
                    expect_same_state(reference, run_program(program, engine), label + ", " + engine_name(engine));
                }
            }
        }
    }
}

#if TALVO_X86_64
// The fillers are translated two ways each: an FMOV inline for SZ = 0 and by its routine for
// SZ = 1, an access inline for Program RAM and out of line otherwise. R5 is written before it is
// read, so the block does not load it where it starts; cut after any filler, the exit must leave
// R5 as it was, not the host register that was never loaded.
TEST_F(Shortcuts, ABlockCutAfterATwoWayInstructionKeepsARegisterNotYetLoaded)
{
    const uint16_t fillers[] = {
        0x064E,  // MOV.L @(R0,R4),R6
        0xF646,  // FMOV.S @(R0,R4),FR6
        0xF648,  // FMOV.S @R4,FR6
        0xF649,  // FMOV.S @R4+,FR6
        0xF46A,  // FMOV.S FR6,@R4
        0xF46B,  // FMOV.S FR6,@-R4
        0xF467,  // FMOV.S FR6,@(R0,R4)
        0xF76C,  // FMOV FR6,FR7
    };
    for (const uint16_t filler : fillers) {
        for (const uint32_t fpscr : {RESET_FPSCR, RESET_FPSCR | FPSCR_SZ}) {
            GuestProgram program;
            program.code.assign(4, filler);
            // MOV #7,R5; MOV R5,R1; MOV R5,R2; MOV R5,R3
            program.code.insert(program.code.end(), {0xE507, 0x6153, 0x6253, 0x6353});
            program.end_pc = program.code_address + 2 * static_cast<uint32_t>(program.code.size());
            program.code.insert(program.code.end(), {BRA_SELF, NOP});
            program.initial.r[4] = 0x8C800000;
            program.initial.r[5] = 0x5555;
            program.initial.pc = program.code_address;
            program.initial.sr = RESET_SR;
            program.initial.fpscr = fpscr;
            const MachineState reference = run_program(program, Engine::interpreter);
            for (uint32_t cut = 1; cut <= 4; cut++) {
                const std::string label = "filler " + std::to_string(filler) + ", FPSCR " + std::to_string(fpscr) +
                                          ", cut after " + std::to_string(cut);
                set_block_instruction_limit(cut);
                load_program(program);
                run_blocks(Engine::x86_64, 0, 1);
                EXPECT_EQ(0x5555u, cpu.r[5]) << label << ": R5 after the cut block";
                expect_same_state(reference, run_program(program, Engine::x86_64), label);
            }
            set_block_instruction_limit(0);
        }
    }
}
#endif

}  // namespace

}  // namespace talvo
