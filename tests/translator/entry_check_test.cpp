// The x86-64 backend checks, where a block is entered, the accesses the block makes through
// registers that hold one register's entry value plus a constant (a frame pointer and the
// registers made from it), and lets them go to storage with no check of their own. Each snippet
// puts that range at an edge of Program RAM, in another mirror or in unmapped space, or changes
// an address register in ways the translation must follow; every engine must leave the listed
// values and the interpreter tree's state (reports included), linked or not, and the x86-64
// backend must have made a checked block exactly where the range leaves Program RAM.
#include <gtest/gtest.h>

#include <vector>

#include "hand_case.h"
#include "translator_machine.h"

namespace talvo {

namespace {

constexpr uint32_t DATA = 0x8C800000;
constexpr uint32_t RAM_START = 0x8C000000;
constexpr uint32_t RAM_END = 0x8D000000;  // the first address past Program RAM in this mirror
constexpr uint32_t OTHER_MIRROR = 0xAC800040;  // DATA + 0x40 through another mirror
constexpr uint32_t UNMAPPED = 0x10000000;

// Offsets -4 to 12 from R14, through R14 and through R1 made from it, with a pre-decrement and a
// post-increment in between:
//   MOV R14,R1; ADD #-8,R1; MOV.L @(12,R1),R2; MOV.L R2,@(8,R14); MOV.L R3,@-R14; MOV.L @R14+,R4;
//   MOV.L @R14,R5; MOV.W @(4,R14),R0
const std::vector<uint16_t> frame_code = {0x61E3, 0x71F8, 0x5213, 0x1E22, 0x2E36, 0x64E6, 0x65E2, 0x85E2};

HandCase frame_at(const char* name, uint32_t frame, bool in_storage)
{
    HandCase c{name, frame_code, {{Reg::R14, frame}, {Reg::R3, 0x33333333}}, {}, {{Reg::R14, frame}, {Reg::R1, frame - 8}}};
    if (in_storage) {
        c.memory_before = {{frame, 0x11111111}, {frame + 4, 0x80008222}};
        c.after.insert(c.after.end(),
                       {{Reg::R2, 0x80008222}, {Reg::R4, 0x33333333}, {Reg::R5, 0x11111111}, {Reg::R0, 0xFFFF8222}});
    }
    return c;
}

class EntryCheck : public HostStateMachine {
protected:
    // `checked_blocks`: 1 where the range leaves Program RAM's mirror and the block needs the
    // checked block made for it, else 0.
    static void expect_same_everywhere(const HandCase& c, uint64_t checked_blocks)
    {
        const MachineState reference = run_on_every_engine(c);
#if TALVO_X86_64
        const TranslatorCounts first_run = expect_same_when_linked(c, reference);
        EXPECT_EQ(checked_blocks, first_run.checked_blocks) << "checked blocks made";
#else
        (void)checked_blocks;
#endif
    }
};

class EntryCheckPasses : public EntryCheck {};
class EntryCheckFails : public EntryCheck {};

TEST_P(EntryCheckPasses, AccessesMatchTheInterpreter) { expect_same_everywhere(GetParam(), 0); }
TEST_P(EntryCheckFails, TheCheckedBlockMatchesTheInterpreter) { expect_same_everywhere(GetParam(), 1); }

// R14 is changed by a load from the stack: the access through it after that is its own check's.
HandCase frame_reloaded()
{
    return {"FrameReloadedInTheBlock",
            {0x63E2, 0x51E1, 0x6EF6, 0x52E1},  // MOV.L @R14,R3; MOV.L @(4,R14),R1; MOV.L @R15+,R14; MOV.L @(4,R14),R2
            {{Reg::R14, DATA + 0x40}, {Reg::R15, DATA + 0x80}},
            {{DATA + 0x40, 7}, {DATA + 0x44, 8}, {DATA + 0x80, UNMAPPED}},
            {{Reg::R3, 7}, {Reg::R1, 8}, {Reg::R14, UNMAPPED}, {Reg::R15, DATA + 0x84}}};
}

// STC SPC,R1 is a routine: R1, made from R14 before, then points at unmapped space.
HandCase routine_writes_the_base()
{
    return {"RoutineWritesAnAddressRegister",
            {0x61E3, 0x5211, 0x0142, 0x5311, 0x64E2},  // MOV R14,R1; MOV.L @(4,R1),R2; STC SPC,R1;
                                                       // MOV.L @(4,R1),R3; MOV.L @R14,R4
            {{Reg::R14, DATA + 0x40}, {Reg::SPC, UNMAPPED}},
            {{DATA + 0x40, 6}, {DATA + 0x44, 5}},
            {{Reg::R2, 5}, {Reg::R1, UNMAPPED}, {Reg::R4, 6}}};
}

// Two loads at R14 and R14 + 4, then R14 moves 4,216 bytes on, past the widest range checked at
// the entry and past Program RAM's end: that load must still be checked, and report.
HandCase beyond_the_checked_range()
{
    std::vector<uint16_t> code = {0x61E2, 0x52E1};  // MOV.L @R14,R1; MOV.L @(4,R14),R2
    code.insert(code.end(), 34, 0x7E7C);            // ADD #124,R14
    code.push_back(0x63E2);                         // MOV.L @R14,R3
    return {"AccessBeyondTheCheckedRange",
            code,
            {{Reg::R14, RAM_END - 0x1000}},
            {{RAM_END - 0x1000, 1}, {RAM_END - 0xFFC, 2}},
            {{Reg::R1, 1}, {Reg::R2, 2}, {Reg::R14, RAM_END + 120}}};
}

// R2 (cached) is stored at R14 + 4 and that long word is loaded again into R4, with `between`
// in between: a store through another register to the same address, a change of R2, a routine's
// store, a byte store there. Only with nothing in between may the load take R2 itself.
HandCase stored_then_loaded(const char* name, std::vector<uint16_t> between, uint32_t loaded)
{
    // MOV R2,R6; MOV R2,R7; MOV R2,R8; MOV R2,R9 (enough uses to cache R2 with a routine in the
    // block); MOV.L R2,@(4,R14)
    std::vector<uint16_t> code = {0x6623, 0x6723, 0x6823, 0x6923, 0x1E21};
    code.insert(code.end(), between.begin(), between.end());
    code.push_back(0x54E1);  // MOV.L @(4,R14),R4
    return {name,
            code,
            {{Reg::R14, DATA + 0x40}, {Reg::R2, 0x1111}, {Reg::R3, 0x2222}, {Reg::R5, DATA + 0x44}, {Reg::R0, 0x77},
             {Reg::GBR, 0x1234}},
            {},
            {{Reg::R4, loaded}}};
}

const HandCase ranges_in_program_ram[] = {
    stored_then_loaded("LoadTakesTheStoredValue", {}, 0x1111),
    stored_then_loaded("StoreThroughAnotherRegisterBetween", {0x2532}, 0x2222),  // MOV.L R3,@R5
    stored_then_loaded("StoredRegisterChangedBetween", {0x7201}, 0x1111),       // ADD #1,R2
    // STC.L GBR,@-R5 is a routine (R5 = R14 + 8 there).
    stored_then_loaded("RoutineStoresBetween", {0x7504, 0x4513}, 0x1234),
    stored_then_loaded("ByteStoreBetween", {0x80E4}, 0x1177),  // MOV.B R0,@(4,R14)
    frame_at("FrameInProgramRAM", DATA + 0x40, true),
    frame_at("FrameEndsAtTheLastByteOfProgramRAM", RAM_END - 12, true),
    frame_at("FrameStartsAtTheFirstByteOfProgramRAM", RAM_START + 4, true),
    frame_reloaded(),
    routine_writes_the_base(),
    beyond_the_checked_range(),
    // Post-increments walk R1 up to Program RAM's last word.
    {"PostIncrementsToTheEnd",
     {0x6216, 0x6316, 0x6416},  // MOV.L @R1+,R2; MOV.L @R1+,R3; MOV.L @R1+,R4
     {{Reg::R1, RAM_END - 12}},
     {{RAM_END - 12, 1}, {RAM_END - 8, 2}, {RAM_END - 4, 3}},
     {{Reg::R1, RAM_END}, {Reg::R2, 1}, {Reg::R3, 2}, {Reg::R4, 3}}},
    // R4 is used twice only, so it is not cached: the check reads it from CpuContext.
    {"UncachedBase", {0x6142, 0x5241}, {{Reg::R4, RAM_END - 8}}, {{RAM_END - 4, 9}}, {{Reg::R2, 9}}},
};

const HandCase ranges_leaving_program_ram[] = {
    frame_at("FramePastTheEndOfProgramRAM", RAM_END - 8, true),
    frame_at("FrameBelowProgramRAM", RAM_START, false),
    frame_at("FrameInAnotherMirror", OTHER_MIRROR, true),
    frame_at("FrameInUnmappedSpace", UNMAPPED + 0x40, false),
    // The same walk one word further: the last load, a word, is at the end.
    {"PostIncrementsPastTheEnd",
     {0x6216, 0x6316, 0x6416, 0x6515},  // ...; MOV.W @R1+,R5
     {{Reg::R1, RAM_END - 12}},
     {{RAM_END - 12, 1}, {RAM_END - 8, 2}, {RAM_END - 4, 3}},
     {{Reg::R1, RAM_END + 2}, {Reg::R2, 1}, {Reg::R3, 2}, {Reg::R4, 3}}},
    // Pre-decrements walk R15 down below Program RAM's start.
    {"PreDecrementsBelowTheStart",
     {0x2F16, 0x2F16, 0x2F16},  // MOV.L R1,@-R15 three times
     {{Reg::R15, RAM_START + 8}, {Reg::R1, 0x5A5A5A5A}},
     {},
     {{Reg::R15, RAM_START - 4}},
     {{RAM_START + 4, 0x5A5A5A5A}, {RAM_START, 0x5A5A5A5A}}},
    {"UncachedBasePastTheEnd", {0x6142, 0x5241}, {{Reg::R4, RAM_END - 4}}, {{RAM_END - 4, 9}}, {{Reg::R1, 9}}},
    // A banked-register load (a routine) moves R1 on by 4, its register field in bits 11-8 and
    // the bank's number in bits 6-4: the last load is then at Program RAM's end, not below it.
    {"BankedLoadMovesItsAddressRegister",
     {0x5210, 0x5311, 0x4187, 0x541F},  // MOV.L @(0,R1),R2; MOV.L @(4,R1),R3; LDC.L @R1+,R0_BANK;
                                        // MOV.L @(60,R1),R4
     {{Reg::R1, RAM_END - 64}, {Reg::R4, 0x44444444}},
     {{RAM_END - 64, 1}, {RAM_END - 60, 2}},
     {{Reg::R1, RAM_END - 60}, {Reg::R2, 1}, {Reg::R3, 2}, {Reg::R4, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Translator, EntryCheckPasses, ::testing::ValuesIn(ranges_in_program_ram),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Translator, EntryCheckFails, ::testing::ValuesIn(ranges_leaving_program_ram),
                         [](const auto& info) { return info.param.name; });

}  // namespace

}  // namespace talvo
