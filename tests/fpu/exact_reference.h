#pragma once
// An independent reference for the rounding tests: exact results of finite, normal operands in
// integer arithmetic (no host floating point), rounded to single or double in either mode.
#include <cstdint>

namespace talvo {

using u128 = unsigned __int128;

struct FloatFormat {
    int precision;     // significand bits, hidden bit included
    int min_exponent;  // of the smallest normal
    int max_exponent;  // of the largest finite value
    int bias;
    int width;         // 32 or 64
};
constexpr FloatFormat SINGLE_FORMAT{24, -126, 127, 127, 32};
constexpr FloatFormat DOUBLE_FORMAT{53, -1022, 1023, 1023, 64};

// value = (-1)^negative × significand × 2^exponent
struct Decoded {
    bool negative;
    uint64_t significand;
    int exponent;
};
Decoded decode(uint64_t bits, const FloatFormat& format);  // normal patterns only

// value = (-1)^negative × (magnitude + a nonzero fraction below its last bit when sticky) × 2^exponent
struct Exact {
    bool negative;
    u128 magnitude;
    int exponent;
    bool sticky;
};

Exact exact_add(const Decoded& a, const Decoded& b);  // an exact zero is +0
Exact exact_mul(const Decoded& a, const Decoded& b);
Exact exact_div(const Decoded& a, const Decoded& b);
Exact exact_sqrt(const Decoded& a);
Exact exact_fma(const Decoded& a, const Decoded& b, const Decoded& c);  // a × b + c, c not a zero
Exact exact_integer(int32_t v);

struct Rounded {
    uint64_t bits;
    bool inexact;
    bool overflow;  // rounding to nearest gives an infinity; bits then hold that infinity
};
Rounded round_exact(const Exact& x, const FloatFormat& format, bool toward_zero);

}  // namespace talvo
