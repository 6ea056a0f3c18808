// Linked blocks: a loop whose blocks jump straight into each other (BT and BF both ways, BSR,
// BRA, RTS and JMP looked up from translated code) keeps every guarantee of the run loop: the
// stop flag is seen between any two blocks, the block limit and the message check come at
// exactly the portable backend's block, and an emptied CodeBuffer leaves no link behind.
#include <gtest/gtest.h>

#include <cstring>

#include "base/run_flags.h"
#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "translator/translator_object.h"
#include "translator_machine.h"

namespace talvo {

namespace {

constexpr uint32_t A = 0x8C010000;
constexpr uint32_t DEVICE = 0x14000000;  // Expansion Port: served by the handler below

// Four blocks in an endless loop; R1 counts the passes and is stored to R2 on each.
//   A+0:  ADD #1,R1; MOV.L R1,@R2; MOV R1,R0; TST #1,R0; BT A+16   (T when R1 is even)
//   A+10: ADD #16,R3; BSR A+26; NOP                                 (R1 odd)
//   A+16: BF A; JMP @R7 (R7 = A); ADD #1,R6                           (even: JMP; back from BSR: BF)
//   A+26: ADD #1,R4; RTS; NOP
const std::vector<uint16_t> loop_code = {
    0x7101, 0x2212, 0x6013, 0xC801, 0x8902, 0x7310, 0xB005, NOP, 0x8BF6, 0x472B, 0x7601, NOP, NOP, 0x7401, 0x000B, NOP,
};

// The same loop with its first block reading back what it stored (MOV.L @R2,R0 for MOV R1,R0):
// two accesses through R2, which the x86-64 backend checks once, where the block is entered.
const std::vector<uint16_t> read_back_loop_code = [] {
    std::vector<uint16_t> code = loop_code;
    code[2] = 0x6022;
    return code;
}();

// Low enough that the loop's blocks start regions well before most of the limits and passes the
// tests stop at.
constexpr uint32_t LOOP_REGION_THRESHOLD = 1000;

uint32_t stop_at = 0;
bool device_interrupts = false;

// Sets the stop flag in the middle of a block, as an FPU exception does, when R1 reaches stop_at;
// or, with device_interrupts, the interrupt request, as the remote debugger's thread does.
uint32_t stopping_device(uint32_t, uint32_t value, uint8_t, bool is_read)
{
    if (!is_read && value == stop_at) {
        if (device_interrupts) {
            interrupt_request = 1;
        } else {
            request_stop(StopReason::fpu_exception);
        }
    }
    return 0;
}

std::vector<TranslatorBackend> backends()
{
#if TALVO_X86_64
    return {TranslatorBackend::x86_64, TranslatorBackend::portable};
#else
    return {TranslatorBackend::portable};
#endif
}

class LinkedLoop : public TranslatorMachine {
protected:
    void SetUp() override
    {
        TranslatorMachine::SetUp();
        register_io_handler("Expansion Port", stopping_device);
        stop_at = 0;
        device_interrupts = false;
    }

    void TearDown() override
    {
        interrupt_request = 0;
        register_io_handler("Expansion Port", zero_io);
        TranslatorMachine::TearDown();
    }

    // A fresh machine with the loop, run on the backend until it stops; cpu is left as it ended.
    static StopReason run_loop(TranslatorBackend backend, uint64_t limit, uint32_t store_to = A + 0x1000,
                               const std::vector<uint16_t>& code = loop_code)
    {
        EXPECT_TRUE(translator_init());
        set_translator_backend(backend);
        set_region_threshold(LOOP_REGION_THRESHOLD);
        put_code(A, code);
        std::memset(&cpu, 0, sizeof cpu);
        cpu.pc = A;
        cpu.r[2] = store_to;
        cpu.r[7] = A;
        stop_flag = 0;
        set_interruptible_runs(device_interrupts);
        set_block_limit(limit);
        const StopReason reason = core_run();
        set_interruptible_runs(false);
        set_block_limit(0);
        return reason;
    }

    static CpuContext run_on(TranslatorBackend backend, uint64_t limit)
    {
        EXPECT_EQ(StopReason::block_limit, run_loop(backend, limit));
        return cpu;
    }
};

void expect_same_cpu(const CpuContext& expected, const CpuContext& actual, const std::string& label)
{
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(expected.r[k], actual.r[k]) << label << ": R" << k;
    }
    EXPECT_EQ(expected.pc, actual.pc) << label << ": PC";
    EXPECT_EQ(expected.pr, actual.pr) << label << ": PR";
    EXPECT_EQ(expected.sr, actual.sr) << label << ": SR";
}

// Every limit stops the loop after exactly that many blocks on every backend: any block more or
// less moves a counter or pc.
TEST_F(LinkedLoop, BlockLimitStopsAtThePortableBackendsBlock)
{
    for (uint64_t limit : {1, 2, 3, 4, 5, 6, 7, 8, 9, 1000, 12345, 999999, 1000001, 2500003}) {
        const CpuContext portable = run_on(TranslatorBackend::portable, limit);
        for (TranslatorBackend backend : backends()) {
            const CpuContext state = run_on(backend, limit);
            expect_same_cpu(portable, state, "limit " + std::to_string(limit));
            if (backend == TranslatorBackend::x86_64 && limit > 8) {
                EXPECT_GE(translator_counts().exits_linked, 4u) << "the loop ran through linked exits";
            }
        }
    }
}

// With R2 in another mirror of Program RAM the first block's check at its entry fails on every
// pass: the first time it returns to core_run uncounted, which makes the checked block, and then
// it enters that block straight away. Either way every limit stops at the portable backend's
// block; with R2 in the code's own mirror the check passes and no checked block is made.
TEST_F(LinkedLoop, BlockLimitCountsBlocksWhoseEntryCheckFails)
{
    for (const uint32_t store_to : {0xAC011000u, 0x8C011000u}) {
        for (uint64_t limit : {1, 2, 3, 4, 5, 6, 7, 8, 9, 1000, 12345}) {
            const std::string label = "R2 " + std::to_string(store_to) + ", limit " + std::to_string(limit);
            EXPECT_EQ(StopReason::block_limit, run_loop(TranslatorBackend::portable, limit, store_to, read_back_loop_code));
            const CpuContext portable = cpu;
            for (TranslatorBackend backend : backends()) {
                EXPECT_EQ(StopReason::block_limit, run_loop(backend, limit, store_to, read_back_loop_code)) << label;
                expect_same_cpu(portable, cpu, label);
                if (backend == TranslatorBackend::x86_64 && store_to == 0xAC011000u) {
                    // The block's check failed, and so, once the loop is hot, does its region's.
                    EXPECT_GE(translator_counts().checked_blocks, 1u) << label;
                } else if (backend == TranslatorBackend::x86_64) {
                    EXPECT_EQ(0u, translator_counts().checked_blocks) << label;
                }
            }
        }
    }
}

// The device sets the stop flag (or the interrupt request) inside the block of pass stop_at; the
// run ends right after that block, wherever it is in a chain of linked blocks.
TEST_F(LinkedLoop, StopFlagOrInterruptSetInsideABlockEndsTheRunAfterIt)
{
    for (bool interrupts : {false, true}) {
        device_interrupts = interrupts;
        const StopReason expected = interrupts ? StopReason::interrupted : StopReason::fpu_exception;
        for (uint32_t pass : {1u, 2u, 3u, 5000u, 77777u}) {
            stop_at = pass;
            for (TranslatorBackend backend : backends()) {
                const std::string label = std::string(interrupts ? "interrupt" : "stop flag") + ", pass " +
                                          std::to_string(pass) +
                                          (backend == TranslatorBackend::portable ? ", portable" : ", x86-64");
                interrupt_request = 0;
                EXPECT_EQ(expected, run_loop(backend, 0, DEVICE)) << label;
                EXPECT_EQ(pass, cpu.r[1]) << label;
                EXPECT_EQ(pass % 2 == 1 ? A + 10 : A + 16, cpu.pc) << label << ": the stopping block ran to its end and no further";
            }
        }
    }
}

// Key X comes at block 1,000,000, counted across linked blocks as on the portable backend.
TEST_F(LinkedLoop, KeyXEndsTheRunAtTheMillionthBlock)
{
    const CpuContext portable = run_on(TranslatorBackend::portable, 1000000);
    for (TranslatorBackend backend : backends()) {
        headless_queue_key_up(virtual_key::x);
        EXPECT_EQ(StopReason::key_x, run_loop(backend, 0));
        expect_same_cpu(portable, cpu, "key X");
        uint32_t key = 0;
        EXPECT_FALSE(platform->windows.next_key_up(WindowId::emulator, &key)) << "the X was taken";
    }
}

// A loop of eight long blocks (each 200 ADD #1,R5 and a BT not taken into the next; then DT R4
// and a BRA back with ADD #1,R1 in its slot) run 300 times in a buffer that holds about two of
// its blocks: the buffer is emptied under the loop's links again and again and its blocks are
// made and linked afresh, and no stale link or waiting exit may touch the new code. (Where blocks
// end for want of room differs between backends, so the runs are compared at their end.)
TEST_F(LinkedLoop, EmptiedBufferLeavesNoLinkBehind)
{
    constexpr uint32_t LONG = 200;  // the BRA back must reach
    constexpr uint32_t PASSES = 300;
    std::vector<uint16_t> code;
    for (int block = 0; block < 8; block++) {
        code.insert(code.end(), LONG, 0x7501);
        code.push_back(0x8900);  // BT to the instruction after next: not taken, T stays 0
    }
    code.back() = 0x4410;  // DT R4
    code.push_back(0x8901);  // BT to the end when R4 reaches 0
    code.push_back(static_cast<uint16_t>(0xA000 | ((-static_cast<int32_t>(code.size()) - 2) & 0xFFF)));
    code.push_back(0x7101);
    code.push_back(0x0000);  // the end: an illegal opcode stops the run
    const auto run = [&](TranslatorBackend backend) {
        EXPECT_TRUE(translator_init());
        set_translator_backend(backend);
        set_region_threshold(LOOP_REGION_THRESHOLD);
        put_code(A, code);
        std::memset(&cpu, 0, sizeof cpu);
        cpu.pc = A;
        cpu.r[4] = PASSES;
        stop_flag = 0;
        EXPECT_EQ(StopReason::illegal_instruction, core_run());
        return cpu;
    };
    set_code_buffer_size(CODE_BUFFER_MIN_SIZE);
    for (TranslatorBackend backend : backends()) {
        const CpuContext state = run(backend);
        const std::string label = backend == TranslatorBackend::x86_64 ? "x86-64" : "portable";
        EXPECT_EQ(PASSES - 1, state.r[1]) << label;
        EXPECT_EQ(PASSES * 8 * LONG, state.r[5]) << label;
        EXPECT_EQ(0u, state.r[4]) << label;
        EXPECT_EQ(A + 2 * static_cast<uint32_t>(code.size() - 1), state.pc) << label;
        EXPECT_GT(translator_counts().buffer_flushes, 100u) << label << ": the buffer was emptied over and over";
    }
    set_code_buffer_size(CODE_BUFFER_DEFAULT_SIZE);
}

// A loop of one block, which the x86-64 backend runs by jumping back to the block's own start with
// the guest registers kept in host registers. R5 is written before it is read, R2 walks towards
// the end of Program RAM (the entry check fails once its two accesses would pass it, and the block
// bails out to a checked block after having looped), R1 and R6 are read before they are written,
// and R3 takes a store each pass (a device that sets the stop flag, or Program RAM):
//   A+0: MOV R1,R5; ADD #1,R5; ADD R5,R6; MOV.L R5,@R2; MOV.L @R2+,R0; ADD R0,R1; ADD R1,R6
//   A+14: ADD R1,R6; MOV.L R5,@R3; DT R4; BF A; then an illegal opcode ends the run
const std::vector<uint16_t> one_block_loop_code = {0x6513, 0x7501, 0x365C, 0x2252, 0x6026, 0x310C,
                                                   0x361C, 0x361C, 0x2352, 0x4410, 0x8BF4, 0x0000};

struct OneBlockLoopCase {
    const char* label;
    uint32_t r2;         // where the walk starts
    uint32_t r3;         // where each pass stores R5
    uint32_t passes;     // R4
    uint32_t stop_at;    // the R5 whose store sets the stop flag, 0: none
    uint64_t limit;      // blocks, 0: none
};

// Every backend ends where the portable backend does, with the same registers.
TEST_F(LinkedLoop, OneBlockLoopEndsAsOnThePortableBackend)
{
    const OneBlockLoopCase cases[] = {
        {"runs to its end", A + 0x1000, A + 0x2000, 20, 0, 0},
        {"the entry check fails after 6 passes", 0x8CFFFFE8, A + 0x2000, 20, 0, 0},
        {"limit 1", 0x8CFFFFE8, A + 0x2000, 20, 0, 1},
        {"limit 2", 0x8CFFFFE8, A + 0x2000, 20, 0, 2},
        {"limit 5", 0x8CFFFFE8, A + 0x2000, 20, 0, 5},
        {"limit 6", 0x8CFFFFE8, A + 0x2000, 20, 0, 6},
        {"limit 7", 0x8CFFFFE8, A + 0x2000, 20, 0, 7},
        {"limit 8", 0x8CFFFFE8, A + 0x2000, 20, 0, 8},
        {"limit 1000 of a long loop", A + 0x1000, A + 0x2000, 100000, 0, 1000},
        {"the device stops pass 1", A + 0x1000, DEVICE, 20, 1, 0},
        {"the device stops pass 4", A + 0x1000, DEVICE, 20, 8, 0},
        {"the device stops pass 10", A + 0x1000, DEVICE, 20, 512, 0},
    };
    const auto run = [](TranslatorBackend backend, const OneBlockLoopCase& c) {
        EXPECT_TRUE(translator_init());
        set_translator_backend(backend);
        put_code(A, one_block_loop_code);
        std::memset(&cpu, 0, sizeof cpu);
        cpu.pc = A;
        cpu.r[2] = c.r2;
        cpu.r[3] = c.r3;
        cpu.r[4] = c.passes;
        stop_flag = 0;
        stop_at = c.stop_at;
        set_block_limit(c.limit);
        const StopReason reason = core_run();
        set_block_limit(0);
        return reason;
    };
    for (const OneBlockLoopCase& c : cases) {
        const StopReason expected = run(TranslatorBackend::portable, c);
        const CpuContext portable = cpu;
        for (TranslatorBackend backend : backends()) {
            EXPECT_EQ(expected, run(backend, c)) << c.label;
            expect_same_cpu(portable, cpu, c.label);
        }
    }
}

}  // namespace

}  // namespace talvo
