/*
 * Computes exact results in 128-bit integers and rounds them once, so that a test can predict the
 * bits an instruction must produce. An operand goes through decode into sign, integer significand
 * and exponent, and one of the exact functions turns these into an Exact. Whatever doesn't fit in
 * its magnitude is reduced to the sticky flag, which is enough to tell a tie from a value just
 * above it. round_exact then applies the target format. No state is shared, and magnitudes have to
 * stay small enough for the shifts not to lose bits.
 */
#include "fpu/exact_reference.h"

#include <utility>

namespace talvo {

namespace {

int bit_length(u128 x)
{
    int n = 0;
    while (x != 0) {
        x >>= 1;
        n++;
    }
    return n;
}

// A 128-bit 1, since shifting a plain int 1 by counts such as 126 would be undefined.
u128 one() { return 1; }

// A signed term of an exact sum.
struct Term {
    bool negative;
    u128 magnitude;  // at most 60 bits after normalise
    int exponent;
};

// Widens the magnitude to the given length without changing the value. Zero must be kept out, as
// its length is 0; add_terms returns earlier for it.
void normalise(Term& t, int bits)
{
    const int length = bit_length(t.magnitude);
    if (length < bits) {
        t.magnitude <<= (bits - length);
        t.exponent -= bits - length;
    }
}

Exact add_terms(Term x, Term y)
{
    if (x.magnitude == 0) {
        return Exact{y.negative, y.magnitude, y.exponent, false};
    }
    if (y.magnitude == 0) {
        return Exact{x.negative, x.magnitude, x.exponent, false};
    }
    normalise(x, 60);
    normalise(y, 60);
    if (x.exponent < y.exponent) {
        std::swap(x, y);
    }
    const int gap = x.exponent - y.exponent;
    if (gap > 62) {
        // y lies below one unit of x shifted left by three: it only decides the sticky bit and,
        // when it subtracts, borrows one unit.
        const u128 big = x.magnitude << 3;
        return Exact{x.negative, x.negative == y.negative ? big : big - 1, x.exponent - 3, true};
    }
    // With 60-bit terms and a gap of at most 62, the shifted value has at most 122 bits and the
    // sum 123, so nothing overflows.
    const u128 a = x.magnitude << gap;
    const u128 b = y.magnitude;
    if (x.negative == y.negative) {
        return Exact{x.negative, a + b, y.exponent, false};
    }
    if (a == b) {
        return Exact{false, 0, 0, false};
    }
    if (a > b) {
        return Exact{x.negative, a - b, y.exponent, false};
    }
    return Exact{y.negative, b - a, y.exponent, false};
}

// Integer square root with remainder.
u128 isqrt(u128 x, bool& remainder)
{
    u128 root = 0;
    // Finds the root one bit at a time, starting from the largest power of four not above x. For x
    // = 10 it starts at 4, leaving rest 6 and root 4; at bit 1 it subtracts 5, leaving rest 1 and
    // root 3.
    u128 bit = one() << 126;
    while (bit > x) {
        bit >>= 2;
    }
    u128 rest = x;
    while (bit != 0) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    remainder = rest != 0;
    return root;
}

}  // namespace

Decoded decode(uint64_t bits, const FloatFormat& f)
{
    // For a single this gives 23 fraction and 8 exponent bits. 1.0 (0x3F800000) decodes to
    // significand 2^23 and exponent 127 - 127 - 23 = -23. The hidden bit is added unconditionally,
    // which is why zeros and denormals must not be passed in.
    const int fraction_bits = f.precision - 1;
    const int exponent_bits = f.width - 1 - fraction_bits;
    const uint64_t fraction = bits & ((uint64_t{1} << fraction_bits) - 1);
    const int biased = static_cast<int>((bits >> fraction_bits) & ((uint64_t{1} << exponent_bits) - 1));
    return Decoded{((bits >> (f.width - 1)) & 1) != 0, fraction | (uint64_t{1} << fraction_bits),
                   biased - f.bias - fraction_bits};
}

Exact exact_add(const Decoded& a, const Decoded& b)
{
    return add_terms(Term{a.negative, a.significand, a.exponent}, Term{b.negative, b.significand, b.exponent});
}

Exact exact_mul(const Decoded& a, const Decoded& b)
{
    return Exact{a.negative != b.negative, static_cast<u128>(a.significand) * b.significand, a.exponent + b.exponent,
                 false};
}

Exact exact_div(const Decoded& a, const Decoded& b)
{
    // 56 extra quotient bits: more than the precision plus the guard and round bits.
    const int shift = 56;
    const u128 dividend = static_cast<u128>(a.significand) << shift;
    const u128 quotient = dividend / b.significand;
    const bool remainder = dividend % b.significand != 0;
    return Exact{a.negative != b.negative, quotient, a.exponent - b.exponent - shift, remainder};
}

Exact exact_sqrt(const Decoded& a)
{
    u128 radicand = a.significand;
    int exponent = a.exponent;
    // The exponent has to be even to be halved exactly, so an odd one hands a factor of 2 to the
    // radicand. The later shift is even for the same reason.
    if ((exponent & 1) != 0) {
        radicand <<= 1;
        exponent -= 1;
    }
    // A radicand of about 126 bits gives a root of about 63 bits.
    const int shift = 2 * ((126 - bit_length(radicand)) / 2);
    radicand <<= shift;
    exponent -= shift;
    bool remainder = false;
    const u128 root = isqrt(radicand, remainder);
    return Exact{false, root, exponent / 2, remainder};
}

Exact exact_fma(const Decoded& a, const Decoded& b, const Decoded& c)
{
    const Exact product = exact_mul(a, b);  // 48 bits for singles
    return add_terms(Term{product.negative, product.magnitude, product.exponent},
                     Term{c.negative, c.significand, c.exponent});
}

Exact exact_integer(int32_t v)
{
    // Widened first because -(-2^31) doesn't fit in 32 bits.
    const int64_t wide = v;
    return Exact{v < 0, static_cast<u128>(wide < 0 ? -wide : wide), 0, false};
}

Rounded round_exact(const Exact& x, const FloatFormat& f, bool toward_zero)
{
    const uint64_t sign = static_cast<uint64_t>(x.negative) << (f.width - 1);
    const int fraction_bits = f.precision - 1;
    if (x.magnitude == 0) {
        return Rounded{x.sticky ? sign : 0, x.sticky, false};
    }
    const int top = x.exponent + bit_length(x.magnitude) - 1;
    const int lowest = f.min_exponent - fraction_bits;  // weight of the last denormal bit
    // The last kept bit normally sits fraction_bits below the leading one, but never lower than
    // the last denormal bit. For single 2^-140 that is max(-163, -149) = -149, so fewer bits are
    // kept.
    const int lsb = top - fraction_bits > lowest ? top - fraction_bits : lowest;
    const int shift = lsb - x.exponent;
    u128 kept;
    bool round_bit;
    bool rest;
    if (shift <= 0) {
        kept = x.magnitude << -shift;
        round_bit = false;
        rest = x.sticky;
    } else if (shift > 127) {
        // Kept apart because shifting a u128 by 128 or more is undefined. The magnitudes built
        // here are below 2^127, so the value is under half a unit.
        kept = 0;
        round_bit = false;
        rest = true;
    } else {
        kept = x.magnitude >> shift;
        round_bit = ((x.magnitude >> (shift - 1)) & 1) != 0;
        rest = (x.magnitude & ((one() << (shift - 1)) - 1)) != 0 || x.sticky;
    }
    const bool inexact = round_bit || rest;

    // Rounds up above the halfway point, and at a tie only when kept is odd. Magnitude 22 with
    // shift 3 is 2.75: kept 2, round bit 1, rest nonzero, so 3.
    u128 nearest = kept + ((round_bit && (rest || (kept & 1) != 0)) ? 1 : 0);
    int nearest_lsb = lsb;
    if (nearest == (one() << f.precision)) {
        nearest >>= 1;
        nearest_lsb++;
    }
    // Tested on the nearest result in both modes, so toward_zero also gets the infinity and the
    // caller has to step down from it.
    if (nearest_lsb + bit_length(nearest) - 1 > f.max_exponent) {
        const uint64_t infinity = ((uint64_t{1} << (f.width - 1 - fraction_bits)) - 1) << fraction_bits;
        return Rounded{sign | infinity, false, true};
    }
    const u128 result = toward_zero ? kept : nearest;
    const int result_lsb = toward_zero ? lsb : nearest_lsb;
    const u128 hidden = one() << fraction_bits;
    uint64_t bits;
    // A denormal that rounds up to exactly hidden takes the other branch and gets biased exponent
    // 1, the smallest normal.
    if (result < hidden) {  // a denormal or a zero
        bits = static_cast<uint64_t>(result);
    } else {
        const uint64_t biased = static_cast<uint64_t>(result_lsb + fraction_bits + f.bias);
        bits = (biased << fraction_bits) | static_cast<uint64_t>(result - hidden);
    }
    return Rounded{sign | bits, inexact, false};
}

}  // namespace talvo
