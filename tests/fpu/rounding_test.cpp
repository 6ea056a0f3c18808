// Random normal operands through the guest instructions, checked against exact integer
// arithmetic rounded independently: result bits, I, O and U, in single and double precision,
// under both rounding modes and both DN settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

#include "fpu/exact_reference.h"
#include "fpu/fpu_machine.h"

namespace talvo {

namespace {

using namespace fpscr;

// Samples per combination of RM and DN, so one sweep runs up to 12000 instructions.
constexpr int SAMPLES = 3000;

struct Outcome {
    uint64_t bits;
    uint32_t conditions;  // cause and flag bits
};

bool operator==(const Outcome& a, const Outcome& b) { return a.bits == b.bits && a.conditions == b.conditions; }

// What the result check makes of a rounded value: overflow, flush to zero, underflow.
Outcome expected_outcome(const Exact& exact, const FloatFormat& f, uint32_t mode)
{
    const bool toward_zero = (mode & RTZ) != 0;
    const Rounded r = round_exact(exact, f, toward_zero);
    const int fraction_bits = f.precision - 1;
    const uint64_t sign = r.bits & (uint64_t{1} << (f.width - 1));
    const uint64_t magnitude = r.bits ^ sign;
    const uint64_t smallest_normal = uint64_t{1} << fraction_bits;
    Outcome out{r.bits, 0};
    if (r.overflow) {
        out.conditions |= O;
        if (toward_zero) {
            out.bits = sign | (magnitude - 1);  // the largest finite value sits just below infinity
        }
        return out;
    }
    if (r.inexact) {
        out.conditions |= I;
    }
    if (magnitude < smallest_normal) {
        if ((mode & DN) != 0 && magnitude != 0) {
            out.conditions |= I;
            out.bits = sign;
        }
        if ((out.conditions & I) != 0) {
            out.conditions |= U;
        }
    }
    return out;
}

// Draws operands from one seeded generator. Each call advances it, so the values depend on the
// order of the draws.
class Operands {
public:
    explicit Operands(uint64_t seed) : random_(seed) {}

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // Takes the top count bits of a 64-bit draw. Zero is handled apart because a shift by 64 is
    // undefined.
    uint64_t bits(int count) { return count == 0 ? 0 : random_() >> (64 - count); }

    // A normal value with an unbiased exponent in [low, high].
    uint64_t normal(const FloatFormat& f, int low, int high, int sign = -1)
    {
        const int fraction_bits = f.precision - 1;
        // A negative sign argument means a random sign; 0 and 1 fix it.
        const uint64_t negative = sign < 0 ? bits(1) : static_cast<uint64_t>(sign);
        const uint64_t biased = static_cast<uint64_t>(uniform(low, high) + f.bias);
        // Sparse fractions give exact results and ties as well as ordinary ones.
        uint64_t fraction = bits(fraction_bits);
        if (uniform(0, 3) == 0) {
            // Clears a random number of low bits. At the upper limit the whole fraction goes,
            // leaving a power of two.
            fraction &= ~((uint64_t{1} << uniform(0, fraction_bits)) - 1);
        }
        return (negative << (f.width - 1)) | (biased << fraction_bits) | fraction;
    }

    int exponent_of(uint64_t x, const FloatFormat& f)
    {
        const int fraction_bits = f.precision - 1;
        return static_cast<int>((x >> fraction_bits) & ((uint64_t{1} << (f.width - 1 - fraction_bits)) - 1)) - f.bias;
    }

    // An addend for x: mostly near it, sometimes far, sometimes nearly cancelling it.
    uint64_t partner(uint64_t x, const FloatFormat& f, int spread)
    {
        // Both exponent ranges below are clamped to the format's limits, so the addend stays a
        // normal value that decode can read.
        const int e = exponent_of(x, f);
        switch (uniform(0, 3)) {
        case 0: {  // nearly -x
            const uint64_t sign_bit = uint64_t{1} << (f.width - 1);
            // Only fraction bits are disturbed, so the exponent stays that of x. With a count of 0
            // the result is exactly -x, and an addition must then give +0.
            return (x ^ sign_bit) ^ bits(uniform(0, f.precision - 1));
        }
        case 1: return normal(f, std::max(e - spread, f.min_exponent), std::min(e + spread, f.max_exponent));
        default: return normal(f, std::max(e - 8, f.min_exponent), std::min(e + 8, f.max_exponent));
        }
    }

private:
    std::mt19937_64 random_;
};

class FpuRounding : public FpuMachine {
protected:
    // Runs the instruction on SAMPLES operand sets under each combination of RM and DN: `load`
    // draws the operands, puts them in the registers and returns the exact result; `result`
    // reads the destination afterwards.
    void sweep(const char* what, const FloatFormat& f, uint32_t precision_bits,
               const std::function<Exact(Operands&)>& load, uint16_t opcode,
               const std::function<uint64_t()>& result)
    {
        for (uint32_t mode : {0u, RTZ, DN, DN | RTZ}) {
            // Seeded from the opcode and mode, so a failing sample comes up again on the next run.
            Operands operands(0x5EED0000u + opcode + mode);
            int failures = 0;
            // Five failures end a mode early, which keeps a broken instruction from flooding the
            // output.
            for (int i = 0; i < SAMPLES && failures < 5; i++) {
                std::ostringstream trace;
                const Exact exact = load(operands);
                const uint32_t start = mode | precision_bits;
                // Saved before execution because the destination is often a source as well, and
                // the failure message needs the original operands.
                const uint32_t slots[6] = {cpu.fp[0], cpu.fp[1], cpu.fp[2], cpu.fp[3], cpu.fp[4], cpu.fp[5]};
                // Cause and flag bits start clear, so any found afterwards come from this one
                // instruction.
                cpu.fpscr = start;
                execute(opcode);
                // 0x7C covers the five flag bits I, U, O, Z and V. Cause and flag are compared
                // together, so setting just one of the two fails.
                const Outcome got{result(), cpu.fpscr & (CAUSE | 0x7C)};
                const Outcome want = expected_outcome(exact, f, start);
                // The FPSCR comparison also catches changes to RM, DN or PR, which the conditions
                // mask leaves out. No enable bit is set, so nothing may be logged.
                if (!(got == want) || cpu.fpscr != (start | got.conditions) || !logged().empty()) {
                    failures++;
                    ADD_FAILURE() << what << std::hex << " mode 0x" << mode << " operands 0x" << slots[2] << " 0x"
                                  << slots[3] << " / 0x" << slots[4] << " 0x" << slots[5] << " / FR0 0x" << slots[0]
                                  << " FPUL 0x" << cpu.fpul << ": got 0x" << got.bits << " cond 0x" << got.conditions
                                  << ", expected 0x" << want.bits << " cond 0x" << want.conditions;
                }
            }
        }
    }

    // The even slot holds the high word, as the guest's double registers expect.
    static void set_double(int slot, uint64_t v)
    {
        cpu.fp[slot] = static_cast<uint32_t>(v >> 32);
        cpu.fp[slot + 1] = static_cast<uint32_t>(v);
    }
    static uint64_t get_double(int slot) { return (static_cast<uint64_t>(cpu.fp[slot]) << 32) | cpu.fp[slot + 1]; }
};

using Make = std::function<Exact(const Decoded&, const Decoded&)>;

// Two-operand instructions: FRn/DRn (slot 2) op FRm/DRm (slot 4).
struct BinaryOp {
    const char* name;
    uint16_t opcode;
    Make exact;
    int spread;   // exponent range of the operands
    bool addend;  // draw m near n
};

// FSUB has no reference function of its own: n - m is computed as n + (-m) by flipping the sign of
// m.
const BinaryOp binary_ops[] = {
    {"FADD", 0xF240, [](const Decoded& n, const Decoded& m) { return exact_add(n, m); }, 70, true},
    {"FSUB", 0xF241,
     [](const Decoded& n, const Decoded& m) { return exact_add(n, Decoded{!m.negative, m.significand, m.exponent}); },
     70, true},
    {"FMUL", 0xF242, [](const Decoded& n, const Decoded& m) { return exact_mul(n, m); }, 0, false},
    {"FDIV", 0xF243, [](const Decoded& n, const Decoded& m) { return exact_div(n, m); }, 0, false},
};

TEST_F(FpuRounding, SinglePrecisionTwoOperandInstructions)
{
    for (const BinaryOp& op : binary_ops) {
        sweep(op.name, SINGLE_FORMAT, 0,
              [&](Operands& r) {
                  // Factors up to 2^75 give products beyond 2^127 and below 2^-126, so overflow
                  // and denormal results both occur. Addends go down to about 2^-100, whose last
                  // bit weighs 2^-123, so a nonzero sum stays normal.
                  const uint64_t n = op.addend ? r.normal(SINGLE_FORMAT, -60, 60) : r.normal(SINGLE_FORMAT, -75, 75);
                  const uint64_t m = op.addend ? r.partner(n, SINGLE_FORMAT, 40) : r.normal(SINGLE_FORMAT, -75, 75);
                  cpu.fp[2] = static_cast<uint32_t>(n);
                  cpu.fp[4] = static_cast<uint32_t>(m);
                  return op.exact(decode(n, SINGLE_FORMAT), decode(m, SINGLE_FORMAT));
              },
              op.opcode, [] { return uint64_t{cpu.fp[2]}; });
    }
}

TEST_F(FpuRounding, DoublePrecisionTwoOperandInstructions)
{
    for (const BinaryOp& op : binary_ops) {
        sweep(op.name, DOUBLE_FORMAT, PR,
              [&](Operands& r) {
                  // The same plan for doubles: exponents up to 560 either way take products and
                  // quotients past 1023 and below -1022.
                  const uint64_t n = op.addend ? r.normal(DOUBLE_FORMAT, -500, 500) : r.normal(DOUBLE_FORMAT, -560, 560);
                  const uint64_t m = op.addend ? r.partner(n, DOUBLE_FORMAT, 80) : r.normal(DOUBLE_FORMAT, -560, 560);
                  set_double(2, n);
                  set_double(4, m);
                  return op.exact(decode(n, DOUBLE_FORMAT), decode(m, DOUBLE_FORMAT));
              },
              op.opcode, [] { return get_double(2); });
    }
}

TEST_F(FpuRounding, SquareRoots)
{
    sweep("FSQRT single", SINGLE_FORMAT, 0,
          [](Operands& r) {
              // The sign is fixed at 0 because exact_sqrt ignores it. The whole normal range can
              // be used, since a root halves the exponent and can't overflow or become denormal.
              const uint64_t n = r.normal(SINGLE_FORMAT, -126, 127, 0);
              cpu.fp[2] = static_cast<uint32_t>(n);
              return exact_sqrt(decode(n, SINGLE_FORMAT));
          },
          0xF26D, [] { return uint64_t{cpu.fp[2]}; });
    sweep("FSQRT double", DOUBLE_FORMAT, PR,
          [](Operands& r) {
              const uint64_t n = r.normal(DOUBLE_FORMAT, -1022, 1023, 0);
              set_double(2, n);
              return exact_sqrt(decode(n, DOUBLE_FORMAT));
          },
          0xF26D, [] { return get_double(2); });
}

// Cancellation exposes a product that was rounded before the addition. With a = b = 1 + 2^-12 the
// product is 1 + 2^-11 + 2^-24, which rounds to 1 + 2^-11. Adding c = -(1 + 2^-11) must give
// 2^-24, while rounding twice would give 0.
TEST_F(FpuRounding, MultiplyAddRoundsOnce)
{
    sweep("FMAC", SINGLE_FORMAT, 0,
          [](Operands& r) {
              const uint64_t a = r.normal(SINGLE_FORMAT, -40, 40);
              const uint64_t b = r.normal(SINGLE_FORMAT, -40, 40);
              const int product_exponent = r.exponent_of(a, SINGLE_FORMAT) + r.exponent_of(b, SINGLE_FORMAT);
              uint64_t c = r.normal(SINGLE_FORMAT, std::max(product_exponent - 30, -126), std::min(product_exponent + 30, 127));
              if (r.uniform(0, 2) == 0) {
                  // Nearly cancel the product: its rounded value with a few low bits disturbed.
                  const Rounded p = round_exact(exact_mul(decode(a, SINGLE_FORMAT), decode(b, SINGLE_FORMAT)), SINGLE_FORMAT, false);
                  // decode accepts normal patterns only, so a product that rounds to a zero, a
                  // denormal or an infinity leaves the first choice of c in place.
                  if ((p.bits & 0x7F800000) != 0 && (p.bits & 0x7F800000) != 0x7F800000) {
                      c = (p.bits ^ 0x80000000) ^ r.bits(r.uniform(0, 6));
                  }
              }
              // Slots 0 and 4 are multiplied and slot 2 is added. Slot 2 is also the destination.
              cpu.fp[0] = static_cast<uint32_t>(a);
              cpu.fp[4] = static_cast<uint32_t>(b);
              cpu.fp[2] = static_cast<uint32_t>(c);
              return exact_fma(decode(a, SINGLE_FORMAT), decode(b, SINGLE_FORMAT), decode(c, SINGLE_FORMAT));
          },
          0xF24E, [] { return uint64_t{cpu.fp[2]}; });
}

TEST_F(FpuRounding, Conversions)
{
    // FLOAT stores its result directly: rounding sets I, nothing else applies to an integer.
    sweep("FLOAT single", SINGLE_FORMAT, 0,
          [](Operands& r) {
              // The arithmetic shift keeps the sign and varies the size, giving both integers that
              // fit in 24 bits and are exact and longer ones that need rounding.
              const int32_t v = static_cast<int32_t>(r.bits(32)) >> r.uniform(0, 31);
              cpu.fpul = static_cast<uint32_t>(v == 0 ? 1 : v);
              return exact_integer(static_cast<int32_t>(cpu.fpul));
          },
          0xF22D, [] { return uint64_t{cpu.fp[2]}; });
    // FCNVDS rounds a double to single and checks it into FPUL.
    sweep("FCNVDS", SINGLE_FORMAT, 0,
          [](Operands& r) {
              // The range runs from below the smallest single denormal, 2^-149, to beyond the
              // largest single, so results cover zeros, denormals, normals and overflow.
              const uint64_t d = r.normal(DOUBLE_FORMAT, -160, 140);
              set_double(2, d);
              const Decoded x = decode(d, DOUBLE_FORMAT);
              // All 53 significand bits go into round_exact, which rounds them once to the 24 or
              // fewer that a single keeps.
              return Exact{x.negative, x.significand, x.exponent, false};
          },
          0xF2BD, [] { return uint64_t{cpu.fpul}; });
}

}  // namespace

}  // namespace talvo
