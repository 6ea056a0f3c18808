// The division run's routine against the instructions' own routines, one at a time: the shortcut
// must leave Rx, Rm, Rn, Q, M and T exactly as they would, whether it works the division out at
// once or steps through it.
#include <gtest/gtest.h>

#include <random>

#include "cpu/cpu_context.h"
#include "cpu/ops.h"
#include "translator/division_run.h"

namespace talvo {
namespace {

struct Start {
    uint32_t rx, rm, rn;
    bool q, m, t;
};

void set_up(const DivisionRun& run, const Start& start)
{
    cpu = CpuContext{};
    for (uint32_t k = 0; k < 16; k++) {
        cpu.r[k] = 0x01010101u * k;
    }
    // Aliased registers take the last value written, as a program's would.
    cpu.r[run.x] = start.rx;
    cpu.r[run.m] = start.rm;
    cpu.r[run.n] = start.rn;
    cpu.sr = 0x700000F0u | (start.q ? SR_Q : 0) | (start.m ? SR_M : 0) | (start.t ? SR_T : 0);
}

CpuContext by_routines(const DivisionRun& run, const Start& start)
{
    set_up(run, start);
    for (int i = 0; i < run.length; i++) {
        if ((run.rotcl_at >> i) & 1) {
            op_rotcl(0x4024u | uint32_t{run.x} << 8);
        } else {
            op_div1(0x3004u | uint32_t{run.n} << 8 | uint32_t{run.m} << 4);
        }
    }
    return cpu;
}

CpuContext by_run(const DivisionRun& run, const Start& start)
{
    set_up(run, start);
    const uint32_t pc = cpu.pc;
    run_division_packed(run.packed_registers(), run.rotcl_at);
    cpu.pc = pc + 2 * run.length;  // the routines move pc; the run leaves it to the code
    return cpu;
}

void expect_same(const DivisionRun& run, const Start& start, const std::string& what)
{
    const CpuContext expected = by_routines(run, start);
    const CpuContext actual = by_run(run, start);
    for (uint32_t k = 0; k < 16; k++) {
        ASSERT_EQ(expected.r[k], actual.r[k]) << what << ": R" << k;
    }
    ASSERT_EQ(expected.sr, actual.sr) << what << ": SR";
    ASSERT_EQ(expected.pc, actual.pc) << what;
}

DivisionRun pairs(int count, uint8_t x, uint8_t m, uint8_t n)
{
    DivisionRun run{x, m, n, static_cast<uint8_t>(2 * count), 0};
    for (int i = 0; i < 2 * count; i += 2) {
        run.rotcl_at |= uint64_t{1} << i;
    }
    return run;
}

std::string describe(const DivisionRun& run, const Start& s)
{
    char text[200];
    std::snprintf(text, sizeof text, "length %d x%d m%d n%d mask %llx rx %08x rm %08x rn %08x q%d m%d t%d", run.length,
                  run.x, run.m, run.n, static_cast<unsigned long long>(run.rotcl_at), s.rx, s.rm, s.rn, s.q, s.m, s.t);
    return text;
}

// A divisor and a remainder at the edges of the range the division keeps (|D| on either side).
Start edge_start(std::mt19937& random)
{
    static constexpr uint32_t divisors[] = {0, 1, 2, 3, 7, 0x10000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    Start s{};
    s.rx = random();
    s.rm = random() % 3 == 0 ? static_cast<uint32_t>(random()) : divisors[random() % std::size(divisors)];
    s.m = random() % 2 == 0;
    s.t = random() % 2 == 0;
    const int64_t d = static_cast<int64_t>(s.rm) - (s.m ? (int64_t{1} << 32) : 0);
    const int64_t range = d < 0 ? -d : d;
    int64_t p = 0;
    switch (random() % 6) {
    case 0: p = range - 1; break;
    case 1: p = -range; break;
    case 2: p = range; break;       // just outside: the steps decide
    case 3: p = -range - 1; break;  // the same below
    case 4: p = range == 0 ? 0 : static_cast<int64_t>(random() % static_cast<uint64_t>(2 * range)) - range; break;
    default: p = static_cast<int64_t>(static_cast<uint64_t>(random()) << 1) - (int64_t{1} << 32); break;
    }
    p = std::max<int64_t>(std::min<int64_t>(p, (int64_t{1} << 32) - 1), -(int64_t{1} << 32));
    s.rn = static_cast<uint32_t>(p);
    s.q = p < 0;
    return s;
}

TEST(DivisionRun, PairsOverDistinctRegistersMatchTheRoutinesAtEveryLength)
{
    std::mt19937 random(27);
    for (int count = 1; count <= 32; count++) {
        for (int trial = 0; trial < 400; trial++) {
            const DivisionRun run = pairs(count, 1, 0, 3);
            const Start start = edge_start(random);
            expect_same(run, start, describe(run, start));
        }
    }
}

TEST(DivisionRun, TheDivisionsLibgccMakesMatchTheRoutines)
{
    // The states DIV0U and DIV0S leave before 32 pairs: unsigned (Q = M = T = 0, high word 0) and
    // signed (Q = the sign of the high word, M = the divisor's, T = Q ^ M).
    std::mt19937 random(4);
    static constexpr uint32_t values[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 10, 0xFFFFFFF6};
    for (int trial = 0; trial < 20000; trial++) {
        const uint32_t dividend = trial < 81 ? values[trial % 9] : static_cast<uint32_t>(random());
        const uint32_t divisor = trial < 81 ? values[trial / 9] : static_cast<uint32_t>(random()) >> (random() % 32);
        const DivisionRun run = pairs(32, 1, 0, 3);
        Start unsigned_start{dividend, divisor, 0, false, false, false};
        expect_same(run, unsigned_start, describe(run, unsigned_start));
        const uint32_t high = (dividend >> 31) != 0 ? 0xFFFFFFFFu : 0;
        const bool q = high != 0;
        const bool m = (divisor >> 31) != 0;
        Start signed_start{dividend, divisor, high, q, m, q != m};
        expect_same(run, signed_start, describe(run, signed_start));
    }
}

TEST(DivisionRun, OtherShapesAndSharedRegistersStepAsTheRoutines)
{
    std::mt19937 random(99);
    for (int trial = 0; trial < 20000; trial++) {
        DivisionRun run;
        run.x = static_cast<uint8_t>(random() % 4);
        run.m = static_cast<uint8_t>(random() % 4);
        run.n = static_cast<uint8_t>(random() % 4);
        run.length = static_cast<uint8_t>(1 + random() % DivisionRun::MAX_LENGTH);
        switch (random() % 3) {
        case 0: run.rotcl_at = 0; break;                                    // DIV1 alone
        case 1: run.rotcl_at = 0xAAAAAAAAAAAAAAAAull; break;                // DIV1 first, then ROTCL
        default: run.rotcl_at = (uint64_t{random()} << 32) | random(); break;
        }
        if (run.length < 64) {
            run.rotcl_at &= (uint64_t{1} << run.length) - 1;
        }
        Start start = edge_start(random);
        if (random() % 2 == 0) {
            start = {static_cast<uint32_t>(random()), static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
                     random() % 2 == 0, random() % 2 == 0, random() % 2 == 0};
        }
        expect_same(run, start, describe(run, start));
    }
}

}  // namespace
}  // namespace talvo
