// Watchpoints hit by every access form, by routines, in a delay slot and through a mirror, on
// both backends: the run stops right after the instruction with pc at the next one; accesses
// next to a watched range, and the guest's own values, stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_flags.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "memory/watchpoints.h"
#include "remote_machine.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"

namespace talvo {

namespace {

// Short SH-4 programs placed at CODE run through core_run while nearby memory is watched, once for
// each backend the build offers. The tests that run code share one order: code and memory first,
// then add_watchpoint, then watchpoints_changed, then a cleared stop_flag and a block limit before
// core_run. Its StopReason and take_watch_hit together tell whether the watch fired. The programs
// end in a branch to itself, so a run without a hit ends by the block limit.
constexpr uint32_t CODE = 0x8C010000;
constexpr uint32_t DATA = 0x8C020000;
constexpr uint16_t NOP = 0x0009;
// BRA with displacement -2 goes to pc + 4 - 2 * 2, which is the branch itself. Its delay slot
// still executes, so a NOP follows it in the programs.
constexpr uint16_t BRA_SELF = 0xAFFE;

// Filled by position in cases(), so the order of the fields matters.
struct WatchCase {
    const char* name;
    std::vector<uint16_t> code;  // then BRA self
    uint32_t r1;                 // the address register
    // ORed into RESET_FPSCR; with FPSCR_SZ set, FMOV moves a pair, 8 bytes instead of 4.
    uint32_t fpscr_bits;
    WatchKind kind;
    uint32_t watch_address;
    uint32_t watch_length;
    bool hits;
    uint32_t pc_after;  // where the run stopped, when it hits
};

std::vector<WatchCase> cases()
{
    const uint32_t next = CODE + 2;
    // One shared byte is enough for a hit: MOV.W at DATA + 2 also covers DATA + 3, so a one-byte
    // watch there fires, while MOV.L at DATA + 4 or DATA - 4 just misses DATA to DATA + 3. In the
    // delay slot case 0xA001 branches to CODE + 4 + 2, so pc ends at CODE + 6 and not after the
    // store at CODE + 2. The literal load reads CODE + 4, where the appended BRA and NOP lie.
    return {
        {"MOV.B store", {0x2120}, DATA + 3, 0, WatchKind::write, DATA, 4, true, next},
        {"MOV.W store", {0x2121}, DATA + 2, 0, WatchKind::write, DATA + 3, 1, true, next},
        {"MOV.L store", {0x2122}, DATA, 0, WatchKind::write, DATA, 4, true, next},
        {"MOV.L store next to the range", {0x2122}, DATA + 4, 0, WatchKind::write, DATA, 4, false, 0},
        {"MOV.L store below the range", {0x2122}, DATA - 4, 0, WatchKind::write, DATA, 4, false, 0},
        {"MOV.L load by a write watch", {0x6212}, DATA, 0, WatchKind::write, DATA, 4, false, 0},
        {"MOV.L load", {0x6212}, DATA, 0, WatchKind::read, DATA, 4, true, next},
        {"MOV.B load, access watch", {0x6210}, DATA + 1, 0, WatchKind::access, DATA, 2, true, next},
        {"MOV.L store by a read watch", {0x2122}, DATA, 0, WatchKind::read, DATA, 4, false, 0},
        {"MOV.L store predecrement", {0x2126}, DATA + 4, 0, WatchKind::write, DATA, 1, true, next},
        {"MOV.L load postincrement", {0x6216}, DATA, 0, WatchKind::read, DATA + 2, 1, true, next},
        {"MOV.L store displacement", {0x1121}, DATA, 0, WatchKind::write, DATA + 4, 4, true, next},
        {"MOV.L load indexed", {0x021E}, DATA - 8, 0, WatchKind::read, DATA, 4, true, next},  // @(R0,R1), R0 = 8
        {"TAS.B", {0x411B}, DATA, 0, WatchKind::write, DATA, 1, true, next},
        {"MOVCA.L", {0x01C3}, DATA, 0, WatchKind::write, DATA, 4, true, next},
        {"FMOV.S store", {0xF10A}, DATA, 0, WatchKind::write, DATA, 4, true, next},
        {"FMOV store of a pair", {0xF10A}, DATA, FPSCR_SZ, WatchKind::write, DATA + 4, 4, true, next},
        {"FMOV load of a pair", {0xF018}, DATA, FPSCR_SZ, WatchKind::read, DATA + 7, 1, true, next},
        {"store through another mirror", {0x2122}, DATA + 0x20000000, 0, WatchKind::write, DATA, 4, true, next},
        {"store in a delay slot", {0xA001, 0x2122, NOP, NOP}, DATA, 0, WatchKind::write, DATA, 4, true, CODE + 6},
        {"PC-relative literal load", {0xD200, 0x7301}, DATA, 0, WatchKind::read, CODE + 4, 4, true, next},
        {"store after a few instructions", {0xE305, 0x7301, 0x2132, 0x7301}, DATA, 0, WatchKind::write, DATA, 4, true,
         CODE + 6},
    };
}

class Watchpoints : public RemoteMachine, public ::testing::WithParamInterface<TranslatorBackend> {
protected:
    void SetUp() override
    {
        RemoteMachine::SetUp();
        ASSERT_TRUE(set_translator_backend(GetParam()));
    }
    void TearDown() override
    {
        // Undoes a portable choice, so that the next test does not inherit it.
        set_translator_backend(TranslatorBackend::x86_64);
        RemoteMachine::TearDown();
    }
};

TEST_P(Watchpoints, EveryAccessFormStopsRightAfterItsInstruction)
{
    for (const WatchCase& c : cases()) {
        SCOPED_TRACE(c.name);
        clear_watchpoints();
        std::vector<uint16_t> code = c.code;
        code.push_back(BRA_SELF);
        code.push_back(NOP);
        put_code(CODE, code);
        // Sixteen distinct words from DATA - 16 to DATA + 47 surround the watched range. They are
        // written before add_watchpoint, so the setup cannot count as a hit of this case's watch.
        for (uint32_t i = 0; i < 16; i++) {
            write32(DATA - 16 + 4 * i, 0x11111111 * (i + 1));
        }
        cpu = CpuContext{};
        cpu.r[0] = 8;
        cpu.r[1] = c.r1;
        cpu.r[2] = 0xA5A5A5A5;
        cpu.fpscr = RESET_FPSCR | c.fpscr_bits;
        cpu.pc = CODE;
        ASSERT_TRUE(add_watchpoint(c.watch_address, c.watch_length, c.kind));
        watchpoints_changed();
        stop_flag = 0;
        set_block_limit(200);
        const StopReason reason = core_run();
        const auto hit = take_watch_hit();
        if (c.hits) {
            EXPECT_EQ(reason, StopReason::watchpoint);
            EXPECT_EQ(cpu.pc, c.pc_after);
            ASSERT_TRUE(hit.has_value());
            // The hit names the start of the watch, not of the access: the postincrement load
            // reads from DATA but must report DATA + 2, and the mirror store at 0xAC020000 must
            // report DATA.
            EXPECT_EQ(hit->address, c.watch_address);
            EXPECT_EQ(hit->kind, c.kind);
        } else {
            EXPECT_EQ(reason, StopReason::block_limit);
            EXPECT_FALSE(hit.has_value());
        }
    }
}

// The same program with and without a watchpoint on its data page (not on what it touches)
// leaves the same registers and memory.
TEST_P(Watchpoints, AWatchedPageStillReadsAndWritesAsBefore)
{
    const std::vector<uint16_t> code = {
        0x2122,  // MOV.L R2,@R1
        0x6310,  // MOV.B @R1,R3
        0x6411,  // MOV.W @R1,R4
        0x7104,  // ADD #4,R1
        0x2121,  // MOV.W R2,@R1
        0x6512,  // MOV.L @R1,R5
        0x411B,  // TAS.B @R1
        0x6612,  // MOV.L @R1,R6
        BRA_SELF, NOP,
    };
    // The unwatched pass comes first, so results[0] pairs with results[1], and stored[0] and
    // stored[1] with stored[2] and stored[3].
    std::vector<CpuContext> results;
    std::vector<uint32_t> stored;
    for (const bool watched : {false, true}) {
        clear_watchpoints();
        put_code(CODE, code);
        write32(DATA, 0);
        write32(DATA + 4, 0x80808080);
        if (watched) {
            // In the same 64 KiB page as DATA, but beyond the eight bytes the program touches.
            ASSERT_TRUE(add_watchpoint(DATA + 0x100, 4, WatchKind::access));
        }
        watchpoints_changed();
        cpu = CpuContext{};
        cpu.r[1] = DATA;
        cpu.r[2] = 0x12345678;
        cpu.pc = CODE;
        stop_flag = 0;
        set_block_limit(100);
        EXPECT_EQ(core_run(), StopReason::block_limit);
        EXPECT_FALSE(take_watch_hit().has_value());
        results.push_back(cpu);
        stored.push_back(read32(DATA));
        stored.push_back(read32(DATA + 4));
    }
    for (int r = 0; r < 16; r++) {
        EXPECT_EQ(results[0].r[r], results[1].r[r]) << "R" << r;
    }
    // Fixed values catch both passes going wrong alike. The lowest byte of 0x12345678 lies at
    // DATA; at DATA + 4 the word store turns 0x80808080 into 0x80805678, and TAS.B then sets bit 7
    // of the low byte, 0x78 to 0xF8.
    EXPECT_EQ(results[0].r[3], 0x78u);
    EXPECT_EQ(results[0].r[6], 0x808056F8u);
    EXPECT_EQ(stored[0], stored[2]);
    EXPECT_EQ(stored[1], stored[3]);
}

TEST_P(Watchpoints, FetchingCodeIsNotALoad)
{
    put_code(CODE, {0xE105, 0x7101, BRA_SELF, NOP});
    // Eight bytes cover all four instruction words, so a fetch taken for a load would end the run
    // as a watchpoint stop.
    ASSERT_TRUE(add_watchpoint(CODE, 8, WatchKind::read));
    watchpoints_changed();
    cpu.pc = CODE;
    stop_flag = 0;
    set_block_limit(20);
    EXPECT_EQ(core_run(), StopReason::block_limit);
    EXPECT_FALSE(take_watch_hit().has_value());
    EXPECT_EQ(cpu.r[1], 6u);
}

// Unmapped pages keep all-zero entries; one watched for a while is all zero again after.
TEST_P(Watchpoints, AnUnmappedPageIsPutBackWhenItsWatchpointGoes)
{
    const uint32_t unmapped = 0x10000000;
    ASSERT_TRUE(add_watchpoint(unmapped, 4, WatchKind::access));
    EXPECT_NE(read_pages[unmapped >> 16].handler, nullptr);
    ASSERT_TRUE(remove_watchpoint(unmapped, 4, WatchKind::access));
    // 0xA000 | 0x1000 is index 0xB000, the page of the mirror at 0xB0000000, so the write table
    // and a second mirror are checked along with the read entry.
    for (const PageEntry* entry : {&read_pages[unmapped >> 16], &write_pages[0xA0000000u >> 16 | unmapped >> 16]}) {
        EXPECT_EQ(entry->handler, nullptr);
        EXPECT_EQ(entry->storage, nullptr);
        EXPECT_EQ(entry->base, 0u);
    }
    logged().clear();
    EXPECT_EQ(read32(unmapped), 0u);
    EXPECT_EQ(logged().size(), 1u) << "the read is reported as unmapped, as before";
}

std::string backend_name(const ::testing::TestParamInfo<TranslatorBackend>& info)
{
    // GoogleTest allows only letters, digits and underscores in these names, and they must differ
    // within a suite.
    return info.param == TranslatorBackend::x86_64 ? "x86_64" : "portable";
}

#if TALVO_X86_64
INSTANTIATE_TEST_SUITE_P(Backends, Watchpoints, ::testing::Values(TranslatorBackend::x86_64, TranslatorBackend::portable),
                         backend_name);
#else
INSTANTIATE_TEST_SUITE_P(Backends, Watchpoints, ::testing::Values(TranslatorBackend::portable), backend_name);
#endif

}  // namespace

}  // namespace talvo
