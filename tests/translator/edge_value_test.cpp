// Edge values of the inline integer, compare, shift, division and branch forms: each snippet runs
// on every engine and must leave the same state as the interpreter tree (and the listed values).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "hand_case.h"
#include "translator_machine.h"

namespace talvo {

namespace {

// Adds nothing to its base, but the type gives the suite its own name, which TEST_P and the
// instantiation below must both use. The HandCase parameter and the run over the engines come from
// HandCaseMachine.
class EdgeValues : public HandCaseMachine {};

// One body serves the whole table: GetParam() hands over a single row, so a failure names the edge
// value that caused it.
TEST_P(EdgeValues, AgreeWithTheInterpreterOnEveryEngine) { run_on_every_engine(GetParam()); }

// Bit 0 of SR, which carries the carry, borrow, overflow or compare result. It is ORed into SR0
// both to seed an input and to state an outcome.
constexpr uint32_t T = 1;
// Expectations give SR as a whole, so a case also pins the bits its instruction must leave alone.
// CmpGeSigned sets no SR yet expects SR0, so it relies on the run starting from this value.
constexpr uint32_t SR0 = RESET_SR;  // T = 0, Q = 0, M = 0

const HandCase edge_cases[] = {
    {"AddcCarriesOut", {0x312E}, {{Reg::R1, 0xFFFFFFFF}, {Reg::R2, 0}, {Reg::SR, SR0 | T}}, {},
     {{Reg::R1, 0}, {Reg::SR, SR0 | T}}},
    {"AddcNoCarry", {0x312E}, {{Reg::R1, 5}, {Reg::R2, 6}, {Reg::SR, SR0 | T}}, {}, {{Reg::R1, 12}, {Reg::SR, SR0}}},
    {"SubcBorrows", {0x312A}, {{Reg::R1, 0}, {Reg::R2, 0}, {Reg::SR, SR0 | T}}, {},
     {{Reg::R1, 0xFFFFFFFF}, {Reg::SR, SR0 | T}}},
    {"NegcOfZeroWithT", {0x612A}, {{Reg::R2, 0}, {Reg::SR, SR0 | T}}, {}, {{Reg::R1, 0xFFFFFFFF}, {Reg::SR, SR0 | T}}},
    {"NegcOfZeroWithoutT", {0x612A}, {{Reg::R2, 0}, {Reg::SR, SR0}}, {}, {{Reg::R1, 0}, {Reg::SR, SR0}}},
    {"AddvOverflows", {0x312F}, {{Reg::R1, 0x7FFFFFFF}, {Reg::R2, 1}, {Reg::SR, SR0}}, {},
     {{Reg::R1, 0x80000000}, {Reg::SR, SR0 | T}}},
    {"SubvOverflows", {0x312B}, {{Reg::R1, 0x80000000}, {Reg::R2, 1}, {Reg::SR, SR0}}, {},
     {{Reg::R1, 0x7FFFFFFF}, {Reg::SR, SR0 | T}}},
    {"ShadByZero", {0x412C}, {{Reg::R1, 0x80000001}, {Reg::R2, 0}}, {}, {{Reg::R1, 0x80000001}}},
    {"ShadRightBy32GivesTheSign", {0x412C}, {{Reg::R1, 0x80000001}, {Reg::R2, 0x80000000}}, {}, {{Reg::R1, 0xFFFFFFFF}}},
    {"ShadRightByOne", {0x412C}, {{Reg::R1, 0x80000000}, {Reg::R2, 0xFFFFFFFF}}, {}, {{Reg::R1, 0xC0000000}}},
    {"ShadLeftTakesTheCountModulo32", {0x412C}, {{Reg::R1, 3}, {Reg::R2, 33}}, {}, {{Reg::R1, 6}}},
    {"ShldRightBy32GivesZero", {0x412D}, {{Reg::R1, 0x80000001}, {Reg::R2, 0xFFFFFFE0}}, {}, {{Reg::R1, 0}}},
    {"ShldRightByOne", {0x412D}, {{Reg::R1, 0x80000000}, {Reg::R2, 0xFFFFFFFF}}, {}, {{Reg::R1, 0x40000000}}},
    {"RotclThroughT", {0x4124}, {{Reg::R1, 0x80000000}, {Reg::SR, SR0 | T}}, {}, {{Reg::R1, 1}, {Reg::SR, SR0 | T}}},
    {"RotcrThroughT", {0x4125}, {{Reg::R1, 1}, {Reg::SR, SR0}}, {}, {{Reg::R1, 0}, {Reg::SR, SR0 | T}}},
    {"CmpStrFindsAnEqualByte", {0x212C}, {{Reg::R1, 0x11223344}, {Reg::R2, 0x99AA3355}}, {}, {{Reg::SR, SR0 | T}}},
    {"CmpStrNoEqualByte", {0x212C}, {{Reg::R1, 0x11223344}, {Reg::R2, 0x00000000}, {Reg::SR, SR0 | T}}, {},
     {{Reg::SR, SR0}}},
    {"CmpGeSigned", {0x3123}, {{Reg::R1, 0xFFFFFFFF}, {Reg::R2, 1}}, {}, {{Reg::SR, SR0}}},
    {"CmpHsUnsigned", {0x3122}, {{Reg::R1, 0xFFFFFFFF}, {Reg::R2, 1}}, {}, {{Reg::SR, SR0 | T}}},
    {"DtReachesZero", {0x4110}, {{Reg::R1, 1}}, {}, {{Reg::R1, 0}, {Reg::SR, SR0 | T}}},
    {"Dmuls", {0x312D}, {{Reg::R1, 0xFFFFFFFE}, {Reg::R2, 3}}, {}, {{Reg::R1, 0xFFFFFFFE}}},
    {"MulsWSignExtends", {0x212F}, {{Reg::R1, 0x0000FFFF}, {Reg::R2, 0x00000002}}, {}, {}},
    // 32 / 7 unsigned by the libgcc sequence: DIV0U, then 32 x (ROTCL R1; DIV1 R2,R0), ROTCL R1.
    {"Div1Sequence",
     {0x0019, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124,
      0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124,
      0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124,
      0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124,
      0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124, 0x3024, 0x4124},
     {{Reg::R0, 0}, {Reg::R1, 32}, {Reg::R2, 7}}, {}, {{Reg::R1, 4}}},
    // 0x123456 / 0x1234 by the sixteen steps of libgcc's 16-bit way, with a push, a copy and a read
    // of SR between the steps, which must see Q where the steps left it.
    {"Div1StepsWithOtherInstructionsBetween",
     {0x0019, 0x4528, 0x3054, 0x2F16, 0x3054, 0x6303, 0x3054, 0x0202, 0x3054, 0x3054, 0x3054, 0x3054, 0x3054, 0x3054,
      0x3054, 0x3054, 0x3054, 0x3054, 0x3054, 0x3054, 0x3054, 0x4024, 0x600D},
     {{Reg::R0, 0x123456}, {Reg::R1, 0xAAAA}, {Reg::R5, 0x1234}, {Reg::R15, 0x8C800100}}, {},
     {{Reg::R0, 0x100}, {Reg::R15, 0x8C8000FC}}},
    // The same steps with one in the slot of a BRA to the next: Q goes on from block to block.
    {"Div1StepInABranchSlot",
     {0x0019, 0x4528, 0x3054, 0xA000, 0x3054, 0x3054, 0x3054, 0x3054, 0x3054, 0x3054, 0x3054, 0x3054, 0x3054, 0x3054,
      0x3054, 0x3054, 0x3054, 0x3054, 0x3054, 0x4024, 0x600D},
     {{Reg::R0, 0x123456}, {Reg::R5, 0x1234}}, {}, {{Reg::R0, 0x100}}},
    // 0x12345678 / 0x01234567 by libgcc's eight (ROTCL; DIV1) pairs for a quotient under 256: copies
    // between the pairs, and the divisor's register reloaded from the stack before the last step,
    // which divides by the copy.
    {"Div1PairsWithTheDivisorReloaded",
     {0x2F46, 0x4428, 0x0008, 0x4418, 0x2F56, 0x4424, 0x6103, 0x3154, 0x6043, 0x4024, 0x6453, 0x3154, 0x4024, 0x3154,
      0x4024, 0x3154, 0x4024, 0x3154, 0x4024, 0x3154, 0x4024, 0x3154, 0x4024, 0x65F6, 0x3144, 0x64F6, 0x4024},
     {{Reg::R0, 0x123456}, {Reg::R4, 0x12345678}, {Reg::R5, 0x01234567}, {Reg::R15, 0x8C800100}}, {},
     {{Reg::R0, 0x10}, {Reg::R4, 0x12345678}, {Reg::R5, 0x01234567}, {Reg::R15, 0x8C800100}}},
    {"Div0sSignsDiffer", {0x2127}, {{Reg::R1, 0x80000000}, {Reg::R2, 1}}, {}, {{Reg::SR, SR0 | SR_Q | T}}},
    // A T-setting instruction in the slot of a taken BT/S: the branch read T before it.
    {"TSettingSlotOfBtS", {0x8D01, 0x0008, 0xE101, 0xE202}, {{Reg::SR, SR0 | T}}, {},
     {{Reg::R2, 2}, {Reg::R1, 0}, {Reg::SR, SR0}}},
    {"BfSNotTakenRunsTheSlotInTheNextBlock", {0x8F01, 0x0018, 0xE101}, {{Reg::SR, SR0 | T}}, {},
     {{Reg::R1, 1}, {Reg::SR, SR0 | T}}},
    {"BsrSetsPrFromItsOwnAddress", {0xB001, 0x0009, 0xE101, 0xE202}, {}, {}, {{Reg::PR, 0x8C010004}, {Reg::R2, 2}}},
    // A BT after a compare with an ADD between, whose host flags (a zero sum) say the opposite of T;
    // and with a move between, which leaves the compare's flags for the BT.
    {"BtAfterCompareAndAddBranchesOnT", {0x3120, 0x7301, 0x8900, 0x7401},
     {{Reg::R1, 1}, {Reg::R2, 2}, {Reg::R3, 0xFFFFFFFF}}, {}, {{Reg::R3, 0}, {Reg::R4, 1}, {Reg::SR, SR0}}},
    {"BtAfterCompareAndMoveBranchesOnT", {0x3120, 0x6653, 0x8900, 0x7401}, {{Reg::R1, 2}, {Reg::R2, 2}, {Reg::R5, 7}},
     {}, {{Reg::R6, 7}, {Reg::R4, 0}, {Reg::SR, SR0 | T}}},
};

INSTANTIATE_TEST_SUITE_P(Translator, EdgeValues, ::testing::ValuesIn(edge_cases),
                         [](const ::testing::TestParamInfo<HandCase>& info) { return info.param.name; });

#if TALVO_X86_64
// The division steps keep Q out of SR from one to the next: cut after every instruction, and with
// every block a region, each way out must still leave SR as the interpreter does.
// (The machine's reset at the end of the test puts both settings back.)
class DivisionStepsCut : public HandCaseMachine {};

TEST_F(DivisionStepsCut, LeaveTheInterpretersStateCutAnywhereAndInRegions)
{
    for (const HandCase& c : edge_cases) {
        if (std::string_view(c.name).substr(0, 4) != "Div1") {
            continue;
        }
        const GuestProgram program = program_of(c);
        const MachineState reference = run_program(program, Engine::interpreter);
        for (uint32_t threshold : {0u, 1u}) {
            set_region_threshold(threshold);
            for (uint32_t cut = 0; cut <= c.code.size(); cut++) {
                set_block_instruction_limit(cut);
                const std::string label = std::string(c.name) + ", regions " + std::to_string(threshold) +
                                          ", blocks cut after " + std::to_string(cut);
                expect_same_state(reference, run_program(program, Engine::x86_64), label);
                expect_same_state(reference, run_program_again(program, Engine::x86_64), label + ", linked");
            }
        }
    }
}
#endif

}  // namespace

}  // namespace talvo
