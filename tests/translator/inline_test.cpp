// The inline forms (MOV family, NOP, JMP, JSR) and delay slots: each snippet runs on every engine,
// must leave the listed values, and must agree with the interpreter tree.
#include <gtest/gtest.h>

#include "hand_case.h"
#include "memory/memory_access.h"
#include "base/run_flags.h"
#include "translator_machine.h"

namespace talvo {

namespace {

constexpr uint32_t A = 0x8C010000;     // where the snippets start
constexpr uint32_t DATA = 0x8C800000;  // where their data lives

class InlineForms : public HandCaseMachine {};

// Runs the case on every engine; each must leave the listed values, and the same state as the
// interpreter tree.
TEST_P(InlineForms, LeaveTheListedValuesOnEveryEngine) { run_on_every_engine(GetParam()); }

const HandCase inline_cases[] = {
    {"MovRegister", {0x6213}, {{Reg::R1, 0x89ABCDEF}}, {}, {{Reg::R2, 0x89ABCDEF}, {Reg::R1, 0x89ABCDEF}}},
    {"MovImmediateNegative", {0xEAF0}, {}, {}, {{Reg::R10, 0xFFFFFFF0}}},
    {"MovImmediatePositive", {0xE37F}, {}, {}, {{Reg::R3, 0x7F}}},
    {"MovBLoadSignExtends", {0x6210}, {{Reg::R1, DATA}}, {{DATA, 0x00000080}}, {{Reg::R2, 0xFFFFFF80}}},
    {"MovWLoadSignExtends", {0x6211}, {{Reg::R1, DATA}}, {{DATA, 0x00008000}}, {{Reg::R2, 0xFFFF8000}}},
    {"MovLLoadKeepsTheWord", {0x6212}, {{Reg::R1, DATA}}, {{DATA, 0x80000000}}, {{Reg::R2, 0x80000000}}},
    {"MovBStoreWritesLowByte", {0x2210}, {{Reg::R1, 0x12345678}, {Reg::R2, DATA}}, {{DATA, 0xAAAAAAAA}},
     {{Reg::R2, DATA}}, {{DATA, 0xAAAAAA78}}},
    {"MovWStoreWritesLowHalf", {0x2211}, {{Reg::R1, 0x12345678}, {Reg::R2, DATA}}, {{DATA, 0xAAAAAAAA}}, {},
     {{DATA, 0xAAAA5678}}},
    {"MovLStore", {0x2212}, {{Reg::R1, 0x12345678}, {Reg::R2, DATA}}, {}, {}, {{DATA, 0x12345678}}},
    {"MovLPostIncrementSameRegisterKeepsLoadedValue", {0x6336}, {{Reg::R3, DATA}}, {{DATA, 0x0BADF00D}},
     {{Reg::R3, 0x0BADF00D}}},
    {"MovLPostIncrementAdvancesSource", {0x6436}, {{Reg::R3, DATA}}, {{DATA, 0x0BADF00D}},
     {{Reg::R4, 0x0BADF00D}, {Reg::R3, DATA + 4}}},
    {"MovWPostIncrementSignExtendsAndAdvances", {0x6435}, {{Reg::R3, DATA}}, {{DATA, 0x0000F00D}},
     {{Reg::R4, 0xFFFFF00D}, {Reg::R3, DATA + 2}}},
    {"MovBPostIncrementSameRegister", {0x6334}, {{Reg::R3, DATA}}, {{DATA, 0x000000FE}}, {{Reg::R3, 0xFFFFFFFE}}},
    {"MovBPostIncrementAdvancesByOne", {0x6434}, {{Reg::R3, DATA}}, {{DATA, 0x0000007F}},
     {{Reg::R4, 0x7F}, {Reg::R3, DATA + 1}}},
    {"MovLPreDecrementSameRegisterStoresLoweredValue", {0x2556}, {{Reg::R5, 0x8C001000}}, {},
     {{Reg::R5, 0x8C000FFC}}, {{0x8C000FFC, 0x8C000FFC}}},
    {"MovWPreDecrementSameRegister", {0x2555}, {{Reg::R5, DATA + 4}}, {{DATA, 0}}, {{Reg::R5, DATA + 2}},
     {{DATA, (DATA + 2) << 16}}},
    {"MovBPreDecrement", {0x2514}, {{Reg::R1, 0x000000AB}, {Reg::R5, DATA + 4}}, {{DATA, 0}}, {{Reg::R5, DATA + 3}},
     {{DATA, 0xAB000000}}},
    {"MovLLiteralAtAlignedAddress", {0xDA10}, {}, {{0x8C010044, 0xCAFEBABE}}, {{Reg::R10, 0xCAFEBABE}}},
    {"MovLLiteralAtOddHalfwordUsesAlignedBase", {NOP, 0xDA10}, {}, {{0x8C010044, 0xCAFEBABE}},
     {{Reg::R10, 0xCAFEBABE}}},
    {"MovWLiteralSignExtends", {NOP, 0x9A10}, {}, {{0x8C010024, 0x80010000}}, {{Reg::R10, 0xFFFF8001}}},
    // Literals at the last word of Program RAM, and just past it, where the literal is read
    // through the access routine and reported.
    {"MovWLiteralAtTheEndOfProgramRam", {0x9105}, {}, {{0x8CFFFFFC, 0xABCD0000}}, {{Reg::R1, 0xFFFFABCD}}, {}, {},
     0x8CFFFFF0},
    {"MovWLiteralPastTheEndOfProgramRam", {0x9106}, {{Reg::R1, 0x12345678}}, {}, {{Reg::R1, 0}}, {},
     {"CFFFFF0: Read of unmapped address D000000\n"}, 0x8CFFFFF0},
    {"Nop", {NOP, NOP}, {{Reg::R0, 7}}, {}, {{Reg::R0, 7}}},
    // JSR @R10 sets PR to its address + 4, runs its slot in the block, jumps to the old R10.
    {"JsrSetsPrAndRunsItsSlot", {0x4A0B, 0x7101, 0x710A}, {{Reg::R10, A + 6}}, {},
     {{Reg::PR, A + 4}, {Reg::R1, 1}}},
    {"JmpTargetIsReadBeforeTheSlot", {0x402B, 0xE000, 0x7164}, {{Reg::R0, A + 6}}, {}, {{Reg::R0, 0}, {Reg::R1, 0}}},
    {"JmpSlotLoadsFromMemory", {0x412B, 0x6232}, {{Reg::R1, A + 4}, {Reg::R3, DATA}}, {{DATA, 0x600DF00D}},
     {{Reg::R2, 0x600DF00D}}},
    {"JmpSlotPreDecrementStore", {0x412B, 0x2F26}, {{Reg::R1, A + 4}, {Reg::R2, 0x5A5A5A5A}, {Reg::R15, DATA + 8}},
     {}, {{Reg::R15, DATA + 4}}, {{DATA + 4, 0x5A5A5A5A}}},
    // A PC-relative literal in a JSR slot is addressed from the slot, as in the interpreter.
    {"JsrSlotLiteralFromTheSlotAddress", {0x410B, 0xD201}, {{Reg::R1, A + 4}}, {{A + 8, 0x11223344}},
     {{Reg::R2, 0x11223344}, {Reg::PR, A + 4}}},
    {"JmpToTheSlotsOwnAddressRunsTheSlotTwice", {0x412B, 0x7201}, {{Reg::R1, A + 2}}, {}, {{Reg::R2, 2}}},
    // Block-ending instructions in a JMP/JSR slot run as the interpreter runs a slot.
    {"BsrInJmpSlot", {0x412B, 0xB001, 0x7201, 0x7210}, {{Reg::R1, A + 8}}, {}, {{Reg::R2, 1}, {Reg::PR, A + 6}}},
    {"RtsInJmpSlot", {0x412B, 0x000B, 0x7201}, {{Reg::R1, A + 6}, {Reg::PR, A + 4}}, {}, {{Reg::R2, 1}}},
    {"TrapaInJsrSlot", {0x410B, 0xC305}, {{Reg::R1, A + 4}, {Reg::SR, 0x00000001}},
     {}, {{Reg::PR, A + 4}, {Reg::SPC, A + 4}, {Reg::SSR, 0x00000001}, {Reg::SR, 0x70000001}}},
    {"JmpInJmpSlot", {0x412B, 0x432B, 0x7201}, {{Reg::R1, A + 6}, {Reg::R3, A}}, {}, {{Reg::R2, 1}}},
    {"JsrInJsrSlot", {0x410B, 0x430B, 0x7201}, {{Reg::R1, A + 6}, {Reg::R3, A}}, {}, {{Reg::R2, 1}, {Reg::PR, A + 6}}},
    {"BtInJmpSlot", {0x412B, 0x8905, 0x7201}, {{Reg::R1, A + 6}, {Reg::SR, 0x00000001}}, {}, {{Reg::R2, 0}}},
    // A delayed branch's slot runs through the interpreter with pc at the slot.
    {"MovWLiteralInBraSlot", {0xA000, 0x9210}, {}, {{A + 0x24, 0x7FFE0000}}, {{Reg::R2, 0x7FFE}}},
    {"BraSlotMovaSeesTheSlotAddress", {0xA000, 0xC701}, {}, {}, {{Reg::R0, A + 8}}},
};

INSTANTIATE_TEST_SUITE_P(Translator, InlineForms, ::testing::ValuesIn(inline_cases),
                         [](const auto& info) { return info.param.name; });

// An illegal opcode in a JMP slot stops the run after the JMP's block, with pc at the target.
TEST_F(TranslatorMachine, IllegalOpcodeInJmpSlotStopsAtTheTarget)
{
    const HandCase c{"IllegalInSlot", {0x412B, 0x0000, 0x7201}, {{Reg::R1, A + 6}}, {}, {{Reg::R2, 0}, {Reg::PC, A + 6}}};
    for (Engine engine : available_engines()) {
        const MachineState state = run_program(program_of(c), engine);
        expect_values(c, state, engine_name(engine));
        EXPECT_EQ(1, state.stop_flag) << engine_name(engine);
        EXPECT_EQ(std::vector<std::string>{"8C010002: Illegal instruction 0x0"}, state.log) << engine_name(engine);
        EXPECT_EQ(std::vector<std::string>{"Error: Illegal Opcode"}, state.message_boxes) << engine_name(engine);
    }
}

// While translated slot code runs, pc holds the JMP's own address: a MOVA in the slot computes
// from it, where the interpreter computes from the slot.
TEST_F(TranslatorMachine, MovaInJmpSlotSeesTheJumpAddress)
{
    const HandCase c{"MovaInSlot", {0x412B, 0xC701}, {{Reg::R1, A + 6}}, {}, {}, {}, {}, A + 2};
    for (Engine engine : available_engines()) {
        const MachineState state = run_program(program_of(c), engine);
        const uint32_t expected = engine == Engine::interpreter ? A + 4 + 4 + 4 : A + 4 + 4;
        EXPECT_EQ(expected, state.cpu.r[0]) << engine_name(engine);
        EXPECT_EQ(A + 6, state.cpu.pc) << engine_name(engine);
    }
}

TEST_F(TranslatorMachine, UnmappedReadInJmpSlotIsReportedAtTheJumpAddress)
{
    const HandCase c{"UnmappedInSlot", {0x412B, 0x6232}, {{Reg::R1, A + 4}, {Reg::R3, 0x10000000}}, {}, {{Reg::R2, 0}}};
    for (Engine engine : available_engines()) {
        const MachineState state = run_program(program_of(c), engine);
        expect_values(c, state, engine_name(engine));
        const char* expected = engine == Engine::interpreter ? "C010002: Read of unmapped address 10000000\n"
                                                             : "C010000: Read of unmapped address 10000000\n";
        EXPECT_EQ(std::vector<std::string>{expected}, state.log) << engine_name(engine);
    }
}

// Addresses fixed at translation time keep the mirror through which the block was first reached.
TEST_F(TranslatorMachine, JsrReturnAddressKeepsTheMirrorOfTheFirstTranslation)
{
    for (Engine engine : available_engines()) {
        if (engine == Engine::interpreter) {
            continue;
        }
        const HandCase c{"Jsr", {0x410B, NOP}, {{Reg::R1, A + 4}}, {}, {{Reg::PR, A + 4}}};
        GuestProgram program = program_of(c);
        run_program(program, engine);
        EXPECT_EQ(A + 4, cpu.pr) << engine_name(engine);
        cpu.pc = 0xAC010000;
        cpu.r[1] = 0xAC010004;
        set_block_limit(2);
        core_run();
        EXPECT_EQ(A + 4, cpu.pr) << engine_name(engine) << ": the block is shared by the mirrors";
        EXPECT_EQ(0xAC010004, cpu.pc) << engine_name(engine);
    }
}

// MOVA reads the pc the block runs at, so a block shared by the mirrors gives each its own address,
// as the instruction's routine does on the portable backend.
TEST_F(TranslatorMachine, MovaGivesTheAddressInTheMirrorTheBlockRunsIn)
{
    for (Engine engine : available_engines()) {
        if (engine == Engine::interpreter) {
            continue;
        }
        const HandCase c{"Mova", {0xC702, NOP}, {}, {}, {{Reg::R0, A + 4 + 8}}};
        run_program(program_of(c), engine);
        EXPECT_EQ(A + 4 + 8, cpu.r[0]) << engine_name(engine);
        cpu.pc = 0xAC010000;
        set_block_limit(2);
        core_run();
        EXPECT_EQ(0xAC010000 + 4 + 8, cpu.r[0]) << engine_name(engine) << ": the block is shared by the mirrors";
    }
}

}  // namespace

}  // namespace talvo
