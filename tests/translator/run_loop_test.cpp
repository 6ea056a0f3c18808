// The run loop and the translation cache: where blocks start and end, reuse of translations,
// core_step, the stop flag, the block limit and the message check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "base/run_flags.h"
#include "translator_machine.h"

namespace talvo {

namespace {

constexpr uint32_t A = 0x8C010000;
constexpr uint16_t ILLEGAL = 0x0000;

std::vector<TranslatorBackend> backends()
{
#if TALVO_X86_64
    return {TranslatorBackend::x86_64, TranslatorBackend::portable};
#else
    return {TranslatorBackend::portable};
#endif
}

std::string backend_name(const ::testing::TestParamInfo<TranslatorBackend>& info)
{
    return info.param == TranslatorBackend::x86_64 ? "x86_64" : "portable";
}

class RunLoop : public TranslatorMachine, public ::testing::WithParamInterface<TranslatorBackend> {
protected:
    void SetUp() override
    {
        TranslatorMachine::SetUp();
        set_translator_backend(GetParam());
    }

    static uint64_t translated() { return translator_counts().blocks_translated; }

    // Runs from pc with a fresh stop flag and report list.
    static StopReason run_from(uint32_t pc)
    {
        cpu.pc = pc;
        stop_flag = 0;
        logged().clear();
        return core_run();
    }
};

TEST_P(RunLoop, FirstBlockOfABootStartsAtTheBootEntry)
{
    put_code(0x8C008300, {0xE105, 0x7101, ILLEGAL});  // MOV #5,R1; ADD #1,R1; illegal
    core_reset();
    cpu.pc = 0x8C008300;
    EXPECT_EQ(StopReason::illegal_instruction, core_run());
    EXPECT_TRUE(block_cached(0x8C008300));
    EXPECT_TRUE(block_cached(0xAC008300)) << "mirrors share the entry";
    EXPECT_FALSE(block_cached(0x8C008302)) << "the block starts at the entry only";
    EXPECT_EQ(1u, translated()) << "one block up to the illegal opcode";
    EXPECT_EQ(6u, cpu.r[1]);
    // The run loop returned after the illegal opcode, with pc on it.
    EXPECT_EQ(1, stop_flag);
    EXPECT_EQ(0x8C008304u, cpu.pc);
    EXPECT_EQ(std::vector<std::string>{"8C008304: Illegal instruction 0x0"}, logged());
    EXPECT_EQ(std::vector<std::string>{"Error: Illegal Opcode"}, message_boxes());
}

TEST_P(RunLoop, ResetAddressRunsFromTheEmptyRom)
{
    core_reset();
    EXPECT_EQ(StopReason::illegal_instruction, core_run());
    EXPECT_EQ(1, stop_flag);
    EXPECT_EQ(0xA0000000u, cpu.pc);
    EXPECT_EQ(std::vector<std::string>{"A0000000: Illegal instruction 0x0"}, logged());
    EXPECT_TRUE(block_cached(0x80000000));
}

TEST_P(RunLoop, ReturnsAtOnceWhenTheStopFlagIsAlreadySet)
{
    put_code(A, {0x7101, ILLEGAL});
    cpu.pc = A;
    request_stop(StopReason::debugger_stop);
    EXPECT_EQ(StopReason::debugger_stop, core_run());
    EXPECT_EQ(A, cpu.pc);
    EXPECT_EQ(0u, cpu.r[1]);
    EXPECT_EQ(0u, translated());
}

// The slot of a BRA is translated into the BRA's block, once: a store into the slot keeps the
// old slot running, as for any translated code.
TEST_P(RunLoop, BraSlotIsPartOfItsBlock)
{
    put_code(A, {0xA001, 0xE101, 0x7164, ILLEGAL});  // BRA A+6; MOV #1,R1; ADD #100,R1; illegal
    run_from(A);
    EXPECT_EQ(1u, cpu.r[1]);
    EXPECT_EQ(A + 6, cpu.pc);
    const uint64_t blocks = translated();
    put_code(A + 2, {0xE102});  // the slot becomes MOV #2,R1
    run_from(A);
    EXPECT_EQ(1u, cpu.r[1]) << "the translated slot runs";
    EXPECT_EQ(blocks, translated()) << "no block was translated again";
}

// A slot that holds a branch cannot be translated into the block: the branch is then a call of
// its routine, which runs the slot through the interpreter, on every backend alike.
TEST_P(RunLoop, BranchInASlotLeavesTheBranchToItsRoutine)
{
    put_code(A, {0xA001, 0xA002, 0x7164, ILLEGAL, 0x7101, ILLEGAL});  // BRA A+6; BRA A+8 (slot); ...
    const CpuContext start = cpu;
    run_from(A);
    const CpuContext translated_run = cpu;
    cpu = start;
    cpu.pc = A;
    stop_flag = 0;
    interpret_blocks(0, 10);
    EXPECT_EQ(0, std::memcmp(&cpu, &translated_run, sizeof cpu)) << "the interpreter tree ends elsewhere";
    EXPECT_EQ(100u, translated_run.r[1]) << "the slot's branch ran its own slot, ADD #100,R1";
}

// A JMP's slot is translated into the JMP's block, so the old slot keeps running.
TEST_P(RunLoop, JmpSlotIsPartOfItsBlock)
{
    put_code(A, {0x432B, 0xE101, 0x7164, ILLEGAL});  // JMP @R3; MOV #1,R1; ADD #100,R1; illegal
    cpu.r[3] = A + 6;
    run_from(A);
    EXPECT_EQ(1u, cpu.r[1]);
    put_code(A + 2, {0xE102});
    run_from(A);
    EXPECT_EQ(1u, cpu.r[1]) << "the translated slot runs";
}

// The program patches its own first instruction and loops back to it: the translation made
// before the store keeps running, where the interpreter tree sees the new instruction.
TEST_P(RunLoop, StoreIntoTranslatedCodeLeavesTheOldTranslationRunning)
{
    const std::vector<uint16_t> code = {
        0xE001,  // A:    MOV #1,R0 (patched into MOV #2,R0 below)
        0x330C,  // A+2:  ADD R0,R3
        0x2651,  // A+4:  MOV.W R5,@R6
        0x4410,  // A+6:  DT R4
        0x8BFA,  // A+8:  BF A
        ILLEGAL,
    };
    const auto start = [&] {
        ASSERT_TRUE(memory_init());
        put_code(A, code);
        cpu.r[3] = 0;
        cpu.r[4] = 2;
        cpu.r[5] = 0xE002;
        cpu.r[6] = A;
        cpu.pc = A;
        stop_flag = 0;
    };
    start();
    core_run();
    EXPECT_EQ(2u, cpu.r[3]) << "both passes ran MOV #1,R0";
    EXPECT_EQ(0xE002u, read16(A)) << "the store did reach memory";

    start();
    interpret_blocks(0, 100);
    EXPECT_EQ(3u, cpu.r[3]) << "the interpreter tree runs the patched instruction";
}

TEST_P(RunLoop, CoreStepRunsOneInstructionAndReusesItsBlock)
{
    put_code(A, {0xE101, 0x7101, 0x7101, ILLEGAL});  // MOV #1,R1; ADD #1,R1; ADD #1,R1
    cpu.pc = A;
    EXPECT_EQ(0u, core_step());
    EXPECT_EQ(1u, cpu.r[1]);
    EXPECT_EQ(A + 2, cpu.pc);
    EXPECT_EQ(1u, translated());
    core_step();
    EXPECT_EQ(2u, cpu.r[1]);
    EXPECT_EQ(2u, translated());

    cpu.pc = A;
    core_step();
    core_step();
    EXPECT_EQ(2u, cpu.r[1]);
    EXPECT_EQ(A + 4, cpu.pc);
    EXPECT_EQ(2u, translated()) << "the stored one-instruction blocks ran again";
}

TEST_P(RunLoop, CoreStepRunsOneInstructionWhereARunBlockExists)
{
    put_code(A, {0xE101, 0x7101, 0x7101, ILLEGAL});
    run_from(A);
    EXPECT_EQ(3u, cpu.r[1]);
    cpu.pc = A;
    core_step();
    EXPECT_EQ(1u, cpu.r[1]);
    EXPECT_EQ(A + 2, cpu.pc);
}

TEST_P(RunLoop, CoreStepRunsAJmpWithItsSlotAndIgnoresTheStopFlag)
{
    put_code(A, {0x432B, 0x7101});  // JMP @R3; ADD #1,R1
    cpu.r[3] = 0x8C020000;
    cpu.pc = A;
    request_stop(StopReason::debugger_stop);
    core_step();
    EXPECT_EQ(1u, cpu.r[1]);
    EXPECT_EQ(0x8C020000u, cpu.pc);
    EXPECT_EQ(1, stop_flag);
}

TEST_P(RunLoop, CoreStepOnAnIllegalOpcodeStopsWithPcOnIt)
{
    put_code(A, {ILLEGAL});
    cpu.pc = A;
    core_step();
    EXPECT_EQ(1, stop_flag);
    EXPECT_EQ(A, cpu.pc);
}

TEST_P(RunLoop, BlockLimitEndsTheRunAsTheStopFlagWould)
{
    put_code(A, {BRA_SELF, 0x7101});  // every block adds 1 to R1 in the slot
    set_block_limit(3);
    EXPECT_EQ(StopReason::block_limit, run_from(A));
    EXPECT_TRUE(block_limit_reached());
    EXPECT_EQ(0, stop_flag);
    EXPECT_EQ(3u, cpu.r[1]);
    EXPECT_EQ(StopReason::block_limit, core_run());
    EXPECT_EQ(3u, cpu.r[1]) << "a reached limit keeps core_run from running";
    set_block_limit(2);
    EXPECT_FALSE(block_limit_reached());
    EXPECT_EQ(StopReason::block_limit, core_run());
    EXPECT_EQ(5u, cpu.r[1]) << "a new limit counts afresh";
    set_block_limit(0);
    EXPECT_FALSE(block_limit_reached());
}

// Key-ups are looked at once every 1,000,000 blocks; other keys than X are dropped there, and
// key X ends the run right after the millionth block.
TEST_P(RunLoop, MessageCheckComesAtTheMillionthBlockAndDropsOtherKeys)
{
    put_code(A, {BRA_SELF, 0x7101});  // every block adds 1 to R1 in the slot
    headless_queue_key_up(virtual_key::x);
    set_block_limit(999999);
    EXPECT_EQ(StopReason::block_limit, run_from(A));
    uint32_t key = 0;
    ASSERT_TRUE(platform->windows.next_key_up(WindowId::emulator, &key)) << "no message check before the millionth block";
    EXPECT_EQ(virtual_key::x, key);

    headless_queue_key_up(virtual_key::f5);
    headless_queue_key_up(virtual_key::enter);
    set_block_limit(1000001);
    EXPECT_EQ(StopReason::block_limit, run_from(A));
    EXPECT_FALSE(platform->windows.next_key_up(WindowId::emulator, &key)) << "the check took the other keys and dropped them";
}

TEST_P(RunLoop, KeyUpOfXEndsTheRunAtTheMessageCheck)
{
    put_code(A, {BRA_SELF, 0x7101});
    cpu.r[1] = 0;
    headless_queue_key_up(virtual_key::f7);
    headless_queue_key_up(virtual_key::x);
    headless_queue_key_up(virtual_key::f8);
    set_block_limit(0);
    EXPECT_EQ(StopReason::key_x, run_from(A));
    EXPECT_EQ(1000000u, cpu.r[1]) << "exactly the millionth block ran before the check";
    EXPECT_EQ(0, stop_flag);
    uint32_t key = 0;
    ASSERT_TRUE(platform->windows.next_key_up(WindowId::emulator, &key)) << "keys after the X stay queued";
    EXPECT_EQ(virtual_key::f8, key);

    // The next run starts its count afresh.
    headless_queue_key_up(virtual_key::x);
    EXPECT_EQ(StopReason::key_x, run_from(A));
    EXPECT_EQ(2000000u, cpu.r[1]);
}

// A program with a subroutine and a PC-relative literal, run from many places.
std::vector<uint16_t> travelling_program()
{
    return {
        0xD206,  // MOV.L @(6,PC),R2: the literal just after the code
        0xB002,  // BSR +4
        0x7301,  // ADD #1,R3 (slot)
        0xA004,  // BRA to the end
        NOP,
        0x7310,  // ADD #16,R3 (the subroutine)
        0x000B,  // RTS
        NOP,
        NOP,
    };
}

uint32_t travelling_literal(uint32_t code_address) { return (code_address & ~3u) + 4 + 6 * 4; }

// Code runs with the same block semantics wherever it is: anywhere in Program RAM, through any
// mirror, at an odd address, in Flash and in "stack".
class CodeAnywhere : public TranslatorMachine, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CodeAnywhere, RunsAlikeOnEveryEngine)
{
    const uint32_t address = GetParam();
    GuestProgram program;
    program.code_address = address;
    program.code = travelling_program();
    program.code.push_back(BRA_SELF);
    program.code.push_back(NOP);
    program.data.push_back({travelling_literal(address), {0x78, 0x56, 0x34, 0x12}});
    program.initial.pc = address;
    program.end_pc = address + 18;
    program.max_blocks = 50;
    const MachineState reference = run_program(program, Engine::interpreter);
    EXPECT_EQ(0x12345678u, reference.cpu.r[2]);
    EXPECT_EQ(17u, reference.cpu.r[3]);
    EXPECT_EQ(address + 6, reference.cpu.pr);
    EXPECT_EQ(address + 18, reference.cpu.pc);
    for (Engine engine : available_engines()) {
        if (engine != Engine::interpreter) {
            expect_same_state(reference, run_program(program, engine), engine_name(engine));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Translator, CodeAnywhere,
                         ::testing::Values(0x8C010000, 0x8C0FFFF0, 0x8C900000, 0xAC900000, 0x0CFFFF00, 0xEC400000,
                                           0x8C010001, 0x80200100, 0xA03FFF00, 0x9E000100, 0x1E00FF00),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "At%08X", info.param);
                             return std::string(name);
                         });

TEST_P(RunLoop, CodeInRomRuns)
{
    const std::vector<uint16_t> code = travelling_program();
    for (size_t i = 0; i < code.size(); i++) {
        rom_buffer[0x100 + 2 * i] = static_cast<uint8_t>(code[i]);
        rom_buffer[0x100 + 2 * i + 1] = static_cast<uint8_t>(code[i] >> 8);
    }
    rom_buffer[0x112] = ILLEGAL;
    const uint32_t literal = travelling_literal(0x80000100) & 0x1FFFFF;
    rom_buffer[literal] = 0x78;
    rom_buffer[literal + 3] = 0x12;
    run_from(0x80000100);
    EXPECT_EQ(0x12000078u, cpu.r[2]);
    EXPECT_EQ(17u, cpu.r[3]);
    EXPECT_EQ(0x80000112u, cpu.pc);
    EXPECT_EQ(1, stop_flag);
}

TEST_P(RunLoop, MirrorsShareBlocksOutsideTheFirstMegabyte)
{
    put_code(0x8C900000, {0x7101, ILLEGAL});
    run_from(0x8C900000);
    const uint64_t blocks = translated();
    run_from(0xAC900000);
    run_from(0x0C900000);
    EXPECT_EQ(blocks, translated());
    EXPECT_EQ(3u, cpu.r[1]);
}

INSTANTIATE_TEST_SUITE_P(Translator, RunLoop, ::testing::ValuesIn(backends()), backend_name);

TEST_F(TranslatorMachine, BackendChoice)
{
#if TALVO_X86_64
    set_translator_backend(TranslatorBackend::x86_64);
    EXPECT_EQ(TranslatorBackend::x86_64, translator_backend());
#endif
    set_translator_backend(TranslatorBackend::portable);
    EXPECT_EQ(TranslatorBackend::portable, translator_backend());
}

}  // namespace

}  // namespace talvo
