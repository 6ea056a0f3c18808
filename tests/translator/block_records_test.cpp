// Blocks dropped one by one: a debugger's write into one block of a linked loop, or a breakpoint
// added in it, drops that block alone and undoes the jumps into it; the other blocks stay
// translated and linked, and the next run executes the bytes that are there now.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "memory/debug_access.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"
#include "translator_machine.h"

namespace talvo {

namespace {

// The loop of three_block_loop_code(), placed where it runs and seen through a mirror.
struct Placement {
    const char* name;
    uint32_t code;    // where the loop runs
    uint32_t mirror;  // the same storage seen at another address
};

const Placement placements[] = {
    {"ProgramRam", 0x8C010000, 0xAC010000},  // another of the eight mirrors of the address space
    {"VideoRam", 0x85000000, 0x85800000},    // the second copy of Video RAM's storage in its row
};

struct Case {
    Placement at;
    TranslatorBackend backend;
};

class DroppedBlocks : public TranslatorMachine, public ::testing::WithParamInterface<Case> {
protected:
    uint32_t a() const { return GetParam().at.code; }
    uint32_t b() const { return a() + 0x20; }
    uint32_t c() const { return a() + 0x40; }
    bool links() const { return GetParam().backend == TranslatorBackend::x86_64; }

    void SetUp() override
    {
        TranslatorMachine::SetUp();
        ASSERT_TRUE(set_translator_backend(GetParam().backend));
        put_code(a(), three_block_loop_code());
        cpu = CpuContext{};
        cpu.pc = a();
    }

    void TearDown() override
    {
        clear_breakpoints();
        TranslatorMachine::TearDown();
    }

    // Ten passes through the loop, back at A.
    static StopReason ten_passes()
    {
        set_block_limit(30);
        const StopReason reason = core_run();
        set_block_limit(0);
        return reason;
    }

    void write(uint32_t address, uint16_t opcode)
    {
        const uint8_t bytes[2] = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8)};
        ASSERT_TRUE(poke_memory(address, bytes, 2));
        debugger_wrote(address, 2);
    }

    void expect_cached(bool a_cached, bool b_cached, bool c_cached, const std::string& when)
    {
        EXPECT_EQ(a_cached, block_cached(a())) << "A " << when;
        EXPECT_EQ(b_cached, block_cached(b())) << "B " << when;
        EXPECT_EQ(c_cached, block_cached(c())) << "C " << when;
    }

    // The jumps into A, B and C.
    std::vector<uint32_t> links_in() const { return {links_into_block(a()), links_into_block(b()), links_into_block(c())}; }
    std::vector<uint32_t> all_linked() const { return links() ? std::vector<uint32_t>{1, 1, 1} : std::vector<uint32_t>{0, 0, 0}; }
};

TEST_P(DroppedBlocks, AWriteIntoOneBlockDropsThatBlockAlone)
{
    ASSERT_EQ(StopReason::block_limit, ten_passes());
    expect_cached(true, true, true, "after the first run");
    ASSERT_EQ(all_linked(), links_in());
    const TranslatorCounts before = translator_counts();

    write(b(), 0x7205);  // ADD #5,R2, written through the other address of the same storage
    expect_cached(true, false, true, "after the write");
    EXPECT_EQ(1u, translator_counts().blocks_dropped - before.blocks_dropped);
    // C's jump into A stays; B's jump into C went with B, and A's jump into B was undone.
    EXPECT_EQ(links() ? std::vector<uint32_t>({1, 0, 0}) : std::vector<uint32_t>({0, 0, 0}), links_in());

    ASSERT_EQ(StopReason::block_limit, ten_passes());
    EXPECT_EQ(cpu.pc, a());
    EXPECT_EQ(cpu.r[1], 20u);
    EXPECT_EQ(cpu.r[2], 10u + 50u) << "the second run executed the old bytes of B";
    EXPECT_EQ(cpu.r[3], 20u);
    EXPECT_EQ(1u, translator_counts().blocks_translated - before.blocks_translated) << "only B is made again";
    expect_cached(true, true, true, "after the second run");
    EXPECT_EQ(all_linked(), links_in()) << "B is linked in again, and to C";
}

TEST_P(DroppedBlocks, WritesThroughAMirrorAndIntoADelaySlotFindTheirBlock)
{
    ASSERT_EQ(StopReason::block_limit, ten_passes());
    write(GetParam().at.mirror + 0x24, 0x7401);  // B's slot: ADD #1,R4
    expect_cached(true, false, true, "after the write into B's slot");
    ASSERT_EQ(StopReason::block_limit, ten_passes());
    EXPECT_EQ(cpu.r[4], 10u) << "the slot's new instruction ran once a pass";

    // Bytes that no block was made from (between B's slot and C) drop nothing.
    const uint64_t dropped = translator_counts().blocks_dropped;
    write(b() + 0x10, 0x7601);
    EXPECT_EQ(dropped, translator_counts().blocks_dropped);
    expect_cached(true, true, true, "after a write beside the blocks");
}

TEST_P(DroppedBlocks, ABreakpointInOneBlockLeavesTheOthersAlone)
{
    ASSERT_EQ(StopReason::block_limit, ten_passes());
    const TranslatorCounts before = translator_counts();
    ASSERT_TRUE(add_breakpoint(c() + 2));  // on C's branch
    expect_cached(true, true, false, "after the breakpoint was added");
    EXPECT_EQ(links() ? std::vector<uint32_t>({0, 1, 0}) : std::vector<uint32_t>({0, 0, 0}), links_in());

    EXPECT_EQ(StopReason::breakpoint, core_run());
    EXPECT_EQ(cpu.pc, c() + 2);
    EXPECT_EQ(cpu.r[3], 11u) << "C's first instruction ran, in a block cut before the breakpoint";
    EXPECT_EQ(1u, translator_counts().blocks_translated - before.blocks_translated) << "only C is made again";

    // A breakpoint on the delay slot stops before its branch: the block holding the branch goes.
    clear_breakpoints();
    ASSERT_TRUE(add_breakpoint(a() + 4));
    expect_cached(false, true, true, "after the breakpoint on A's slot");
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.at.name; }

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Placement& at : placements) {
        all.push_back({at, TranslatorBackend::portable});
#if TALVO_X86_64
        all.push_back({at, TranslatorBackend::x86_64});
#endif
    }
    return all;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    const char* backend = info.param.backend == TranslatorBackend::x86_64 ? "x86_64" : "portable";
    return std::string(info.param.at.name) + "_" + backend;
}

INSTANTIATE_TEST_SUITE_P(Loops, DroppedBlocks, ::testing::ValuesIn(cases()), case_name);

}  // namespace

}  // namespace talvo
