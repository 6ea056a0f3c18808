// The x86-64 backend keeps a block's busiest guest registers in host registers. Each snippet
// below makes a block cache some: the values must still reach CpuContext before a routine reads
// them, come back after a routine or a memory access through the routines changed or clobbered
// them, and be stored at every exit, linked or not. Every engine must leave the listed values and
// the interpreter tree's state.
#include <gtest/gtest.h>

#include "hand_case.h"
#include "translator_machine.h"

namespace talvo {

namespace {

constexpr uint32_t A = 0x8C010000;
constexpr uint32_t DATA = 0x8C800000;
constexpr uint32_t UNMAPPED = 0x10000000;

constexpr uint16_t ADD_1_R1 = 0x7101;
constexpr uint16_t ADD_1_R2 = 0x7201;
constexpr uint16_t ADD_1_R5 = 0x7501;
constexpr uint16_t ADD_4_R0 = 0x7004;

class RegisterCache : public HostStateMachine {};

TEST_P(RegisterCache, CachedRegistersMatchTheInterpreter)
{
    const HandCase& c = GetParam();
    const MachineState reference = run_on_every_engine(c);
#if TALVO_X86_64
    const TranslatorCounts first_run = expect_same_when_linked(c, reference);
    EXPECT_GT(first_run.registers_cached, 0u) << "the snippet must make a block cache registers";
#endif
}

// R2 is only read in the first 256 instructions of a long block, which is as far as the choice of
// registers looks, and written after them: the write must still reach CpuContext.
HandCase written_past_the_look_ahead()
{
    std::vector<uint16_t> code = {0x6323, 0x6423, 0x6523};  // MOV R2,R3; MOV R2,R4; MOV R2,R5
    code.insert(code.end(), 300, NOP);
    code.push_back(0x7201);  // ADD #1,R2
    code.push_back(0x6623);  // MOV R2,R6
    return {"WrittenPastTheLookAhead", code, {{Reg::R2, 41}}, {}, {{Reg::R2, 42}, {Reg::R5, 41}, {Reg::R6, 42}}};
}

const HandCase cache_cases[] = {
    // LDS.L @R2+,MACL is a routine: it must read at the cached R2 and its increment must come back.
    {"RoutineReadsAndWritesACachedRegister",
     {ADD_1_R2, ADD_1_R2, ADD_1_R2, ADD_1_R2, ADD_1_R2, 0x4216, 0x031A, ADD_1_R2, ADD_1_R2, ADD_1_R2, 0x332C},
     {{Reg::R2, DATA - 5}},
     {{DATA, 0x12345678}},
     {{Reg::R2, DATA + 7}, {Reg::R3, 0x12345678 + DATA + 7}}},
    // A store to an unmapped page goes through the access routine, which may clobber the host
    // registers that hold R1; R1 is both the stored value and used after.
    {"StoreThroughTheRoutinesKeepsCachedRegisters",
     {ADD_1_R1, ADD_1_R1, ADD_1_R1, 0x2312, ADD_1_R1, ADD_1_R1, 0x6413},
     {{Reg::R1, 10}, {Reg::R3, UNMAPPED}},
     {},
     {{Reg::R1, 15}, {Reg::R4, 15}}},
    // A load from an unmapped page into a cached register.
    {"LoadThroughTheRoutinesIntoACachedRegister",
     {ADD_1_R1, ADD_1_R1, ADD_1_R1, 0x6132, ADD_1_R1, ADD_1_R1, 0x6413},
     {{Reg::R1, 10}, {Reg::R3, UNMAPPED}},
     {},
     {}},
    // R0 as an index, an immediate operand and a source.
    {"CachedR0InIndexedAndImmediateForms",
     {ADD_4_R0, ADD_4_R0, ADD_4_R0, 0x021E, 0xC9FC, 0x6303},
     {{Reg::R0, 0}, {Reg::R1, DATA}},
     {{DATA + 12, 0xCAFEF00D}},
     {{Reg::R0, 12}, {Reg::R2, 0xCAFEF00D}, {Reg::R3, 12}}},
    // BT leaves the block both ways with R5 changed; the successor reads it.
    {"ConditionalExitTaken",
     {ADD_1_R5, ADD_1_R5, ADD_1_R5, 0x8800, 0x8901, 0x7510, 0x7520, 0x6653},
     {{Reg::R0, 0}, {Reg::R5, 100}},
     {},
     {{Reg::R5, 103}, {Reg::R6, 103}}},
    {"ConditionalExitNotTaken",
     {ADD_1_R5, ADD_1_R5, ADD_1_R5, 0x8800, 0x8901, 0x7510, 0x7520, 0x6653},
     {{Reg::R0, 1}, {Reg::R5, 100}},
     {},
     {{Reg::R5, 151}, {Reg::R6, 151}}},
    // R3 is read as an address and changed only by the post-increments.
    {"WrittenOnlyByPostIncrement",
     {0x6436, 0x6536, 0x6636, 0x6733},
     {{Reg::R3, DATA}},
     {{DATA, 1}, {DATA + 4, 2}, {DATA + 8, 3}},
     {{Reg::R3, DATA + 12}, {Reg::R4, 1}, {Reg::R5, 2}, {Reg::R6, 3}, {Reg::R7, DATA + 12}}},
    // R1 is read three times and written only by the delay slot of the BRA that ends the block.
    {"WrittenOnlyInTheSlot",
     {0x6213, 0x6313, 0x6413, 0xA000, 0x7101, 0x6513},
     {{Reg::R1, 7}},
     {},
     {{Reg::R1, 8}, {Reg::R4, 7}, {Reg::R5, 8}}},
    written_past_the_look_ahead(),
    // MOV Rm,Rn then ADD #imm,Rn, translated as one: addresses below a frame pointer wrap at 32
    // bits, and with m = n the register only grows.
    {"MovThenAddImmediate",
     {0x61E3, 0x71E4, 0x62E3, 0x7280, 0x6313, 0x6423, 0x65E3, 0x6663, 0x7605, 0x6763},
     {{Reg::R14, 0x10}, {Reg::R6, 1000}},
     {},
     {{Reg::R1, 0xFFFFFFF4}, {Reg::R2, 0xFFFFFF90}, {Reg::R3, 0xFFFFFFF4}, {Reg::R4, 0xFFFFFF90}, {Reg::R5, 0x10},
      {Reg::R6, 1005}, {Reg::R7, 1005}}},
    // The same pair with the MOV in a delay slot: the ADD after the slot is not the slot's.
    {"MovInASlotBeforeAddImmediate",
     {0x62E3, 0x63E3, 0x6413, 0x6513, 0xA001, 0x61E3, 0x7104, 0x6613},
     {{Reg::R1, 1}, {Reg::R14, 0x500}},
     {},
     {{Reg::R1, 0x500}, {Reg::R5, 1}, {Reg::R6, 0x500}}},
    // MOV Rm,Rn; ADD #imm,Rn; MOV.L @(disp,Rn),Rn, translated as one load at Rm + imm + disp: from
    // a frame pointer, with m = n, and through the access routine, whose report must name the
    // load's own pc.
    {"FrameLoadsTranslatedAsOne",
     {0x61E3, 0x71F8, 0x5113, 0x62E3, 0x72FC, 0x5221, 0x6313, 0x6423, 0x6553, 0x7504, 0x5550},
     {{Reg::R14, DATA + 0x40}, {Reg::R5, DATA + 0x3C}},
     {{DATA + 0x40, 0xAAAA0040}, {DATA + 0x44, 0xAAAA0044}},
     {{Reg::R1, 0xAAAA0044}, {Reg::R2, 0xAAAA0040}, {Reg::R3, 0xAAAA0044}, {Reg::R4, 0xAAAA0040},
      {Reg::R5, 0xAAAA0040}, {Reg::R14, DATA + 0x40}}},
    {"FrameLoadThroughTheRoutine",
     {0x61E3, 0x71F8, 0x5113, 0x6213, 0x6313, 0x6413},
     {{Reg::R14, UNMAPPED}},
     {},
     {{Reg::R14, UNMAPPED}}},
    // R5 is written before it is read, so it is not loaded where the block starts. Loads from an
    // unmapped page go through the access routine before and after that write: the one after
    // must keep the new R5.
    {"FirstWrittenBetweenAccessRoutines",
     {0x6642, 0xE507, 0x6642, 0x6153, 0x6253, 0x6353},  // MOV.L @R4,R6; MOV #7,R5; MOV.L @R4,R6; MOV R5,R1..R3
     {{Reg::R4, UNMAPPED}, {Reg::R5, 0x5555}},
     {},
     {{Reg::R1, 7}, {Reg::R2, 7}, {Reg::R3, 7}, {Reg::R5, 7}}},
    // A loop whose block branches back to itself: with the blocks kept, the exit is linked and
    // the cached R1 is stored and loaded again on every turn.
    {"LinkedLoop",
     {ADD_1_R1, ADD_1_R1, 0x71FF, 0x4210, 0x8BFA},
     {{Reg::R1, 0}, {Reg::R2, 100}},
     {},
     {{Reg::R1, 100}, {Reg::R2, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Translator, RegisterCache, ::testing::ValuesIn(cache_cases),
                         [](const auto& info) { return info.param.name; });

// The x86-64 backend keeps T in a host register from block to block, linked jumps included, and
// writes it to SR only for what reads SR there. A routine must find the T the inline code left,
// the inline code the T a routine left, and a linked successor the T of its predecessor.
class TInHostRegister : public HostStateMachine {};

TEST_P(TInHostRegister, TMatchesTheInterpreter)
{
    const HandCase& c = GetParam();
    const MachineState reference = run_on_every_engine(c);
#if TALVO_X86_64
    expect_same_when_linked(c, reference);
#endif
}

constexpr uint16_t CLRT = 0x0008;
constexpr uint16_t SETT = 0x0018;
constexpr uint32_t SR_T_CLEAR = 0x700000F0;

const HandCase t_cases[] = {
    // CMP/EQ sets T inline; STC SR,R1 is a routine and must read it from SR.
    {"RoutineReadsTheInlineT",
     {CLRT, 0x8800, 0x0102, 0x6013, 0xC901},
     {{Reg::R0, 0}, {Reg::SR, SR_T_CLEAR}},
     {},
     {{Reg::R0, 1}}},
    // TST.B #imm,@(R0,GBR) is a routine that clears T; MOVT after it must not see the SETT.
    {"InlineReadsTheRoutinesT",
     {SETT, 0xCCFF, 0x0229},
     {{Reg::R0, 0}, {Reg::GBR, DATA}, {Reg::SR, SR_T_CLEAR}},
     {{DATA, 0x01}},
     {{Reg::R2, 0}}},
    // T set before a BRA is the carry of ROTCL in the next block, entered by a linked jump.
    {"TCrossesALinkedJump",
     {SETT, 0xA000, NOP, 0x4124, 0x0229},
     {{Reg::R1, 0x80000000}, {Reg::SR, SR_T_CLEAR}},
     {},
     {{Reg::R1, 1}, {Reg::R2, 1}}},
    // A 64-bit shift: SHLL's carry goes on into ROTCL, then ADD changes the host's carry before
    // ROTCR reads T.
    {"ShiftPairsCarryT",
     {0x4100, 0x4224, 0x334C, 0x4425},
     {{Reg::R1, 0x80000001}, {Reg::R2, 0x40000000}, {Reg::R3, 0xFFFFFFFF}, {Reg::R4, 2}, {Reg::SR, SR_T_CLEAR}},
     {},
     {{Reg::R1, 2}, {Reg::R2, 0x80000001}, {Reg::R3, 1}, {Reg::R4, 1}}},
    // A store through the access routine between SETT and MOVT.
    {"TAcrossTheAccessRoutine",
     {SETT, 0x2312, 0x0429},
     {{Reg::R3, UNMAPPED}, {Reg::SR, SR_T_CLEAR}},
     {},
     {{Reg::R4, 1}}},
    // T set by a routine, then a store through the access routine, which must not bring back the
    // T of the SETT before.
    {"RoutineTThenAccessRoutine",
     {SETT, 0xCCFF, 0x2312, 0x0429},
     {{Reg::R0, 0}, {Reg::GBR, DATA}, {Reg::R3, UNMAPPED}, {Reg::SR, SR_T_CLEAR}},
     {{DATA, 0x01}},
     {{Reg::R4, 0}}},
    // A taken BT/S whose slot clears T: the target reads the slot's T.
    {"SlotWritesTBeforeTheTarget",
     {SETT, 0x8D01, CLRT, NOP, 0x0129},
     {{Reg::R1, 5}, {Reg::SR, SR_T_CLEAR}},
     {},
     {{Reg::R1, 0}}},
    // DIV0S writes T to SR; the ROTCL that follows reads it there, and the routine after that
    // (STC SR) reads ROTCL's T.
    {"Div0sThenRotclThenRoutine",
     {SETT, 0x2127, 0x4324, 0x0402},
     {{Reg::R1, 0x80000000}, {Reg::R2, 0}, {Reg::R3, 0}, {Reg::SR, SR_T_CLEAR}},
     {},
     {{Reg::R3, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Translator, TInHostRegister, ::testing::ValuesIn(t_cases),
                         [](const auto& info) { return info.param.name; });

// Choosing the registers looks ahead over the block's code: that look must read nothing through
// a row's handler. A jump into unmapped space reports the fetch once, as the other engines do.
TEST_F(TranslatorMachine, LookingAheadOverCodeReportsNothing)
{
    const HandCase c{"JumpIntoUnmappedSpace", {0x412B, NOP}, {{Reg::R1, UNMAPPED}}, {}, {}};
    const MachineState portable = run_program(program_of(c), Engine::portable);
    ASSERT_FALSE(portable.log.empty());
    for (Engine engine : available_engines()) {
        if (engine != Engine::interpreter) {
            expect_same_state(portable, run_program(program_of(c), engine), engine_name(engine));
        }
    }
}

// The same for the delay slot both backends look at before translating a branch: a JMP in the
// last halfword of Program RAM has its slot in unmapped space, fetched and reported once, by the
// routine that runs the jump as the interpreter does.
TEST_F(TranslatorMachine, LookingAtASlotInUnmappedSpaceReportsNothing)
{
    GuestProgram program;
    program.code_address = 0x8CFFFFFE;
    program.code = {0x412B};  // JMP @R1
    program.data = {{A, {0xFE, 0xAF, 0x09, 0x00}}};  // BRA to itself; NOP
    program.initial.r[1] = A;
    program.initial.pc = program.code_address;
    program.end_pc = A;
    const MachineState reference = run_program(program, Engine::interpreter);
    ASSERT_FALSE(reference.log.empty());
    for (Engine engine : available_engines()) {
        if (engine != Engine::interpreter) {
            expect_same_state(reference, run_program(program, engine), engine_name(engine));
        }
    }
}

}  // namespace

}  // namespace talvo
