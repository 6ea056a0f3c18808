// Compiled with -frounding-math: the host rounding direction changes inside these routines.
#include "cpu/fpu_rounding.h"

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "cpu/fpu_registers.h"

namespace talvo {

// A host that evaluates float expressions in a wider format would round single results twice.
static_assert(FLT_EVAL_METHOD == 0, "single and double arithmetic must be evaluated in their own precision");

namespace {

#if defined(__x86_64__)
// Holds the caller's SSE control and status register aside for the life of the object and
// computes with every exception masked, no flush-to-zero and the given rounding direction.
// Scalar float and double arithmetic runs in SSE on this host, and MXCSR alone is a few cycles
// to switch, where a whole floating-point environment costs hundreds.
class HostRounding {
public:
    explicit HostRounding(int direction) : saved_(_mm_getcsr()) { _mm_setcsr(control(direction)); }
    ~HostRounding() { _mm_setcsr(saved_); }
    HostRounding(const HostRounding&) = delete;
    HostRounding& operator=(const HostRounding&) = delete;

    // Loading the control word clears the status flags too.
    void restart(int direction) { _mm_setcsr(control(direction)); }
    bool inexact() const { return (_mm_getcsr() & MXCSR_INEXACT) != 0; }

private:
    static constexpr unsigned MXCSR_ALL_MASKED = 0x1F80;
    static constexpr unsigned MXCSR_TOWARD_ZERO = 0x6000;
    static constexpr unsigned MXCSR_INEXACT = 0x0020;
    static unsigned control(int direction)
    {
        return direction == FE_TOWARDZERO ? MXCSR_ALL_MASKED | MXCSR_TOWARD_ZERO : MXCSR_ALL_MASKED;
    }

    unsigned saved_;
};
#else
// Holds the caller's floating-point environment aside for the life of the object and computes
// in the default environment (no traps, no flush-to-zero) with the given rounding direction.
class HostRounding {
public:
    explicit HostRounding(int direction)
    {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
        std::fesetround(direction);
    }
    ~HostRounding() { std::fesetenv(&saved_); }
    HostRounding(const HostRounding&) = delete;
    HostRounding& operator=(const HostRounding&) = delete;

    void restart(int direction)
    {
        std::fesetround(direction);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    bool inexact() const { return std::fetestexcept(FE_INEXACT) != 0; }

private:
    std::fenv_t saved_;
};
#endif

// The operands and the result pass through volatile objects so that the compiler cannot move the
// arithmetic across the calls that set the rounding direction and read the flags.
template <typename T>
T host_arith(FpOperation operation, T a, T b)
{
    const volatile T x = a;
    const volatile T y = b;
    volatile T r;
    switch (operation) {
    case FpOperation::ADD: r = x + y; break;
    case FpOperation::SUB: r = x - y; break;
    case FpOperation::MUL: r = x * y; break;
    case FpOperation::DIV: r = x / y; break;
    }
    return r;
}

bool is_infinite(float v) { return (std::bit_cast<uint32_t>(v) & 0x7FFFFFFF) == 0x7F800000; }
bool is_infinite(double v) { return (std::bit_cast<uint64_t>(v) & 0x7FFFFFFFFFFFFFFF) == 0x7FF0000000000000; }
bool is_largest_finite(float v) { return (std::bit_cast<uint32_t>(v) & 0x7FFFFFFF) == 0x7F7FFFFF; }
bool is_largest_finite(double v) { return (std::bit_cast<uint64_t>(v) & 0x7FFFFFFFFFFFFFFF) == 0x7FEFFFFFFFFFFFFF; }

template <typename T, typename Compute>
T round_by_rule(Compute compute)
{
    const bool toward_zero = fpu_round_toward_zero();
    T result;
    bool inexact;
    {
        HostRounding host(toward_zero ? FE_TOWARDZERO : FE_TONEAREST);
        result = compute();
        inexact = host.inexact();
        if (toward_zero && inexact && is_largest_finite(result)) {
            // Overflow is judged by rounding to nearest: past the halfway point above the largest
            // finite value the result is an infinity even under round toward zero.
            host.restart(FE_TONEAREST);
            const T nearest = compute();
            if (is_infinite(nearest)) {
                result = nearest;
            }
        }
    }
    if (is_infinite(result)) {
        inexact = false;
    }
    if (inexact) {
        fpu_set(FPU_SET_I);
    }
    return result;
}

}  // namespace

float fpu_round_arith(FpOperation operation, float a, float b)
{
    return round_by_rule<float>([=] { return host_arith(operation, a, b); });
}

double fpu_round_arith(FpOperation operation, double a, double b)
{
    return round_by_rule<double>([=] { return host_arith(operation, a, b); });
}

float fpu_round_sqrt(float a)
{
    return round_by_rule<float>([=] {
        const volatile float x = a;
        const volatile float r = std::sqrt(x);
        return r;
    });
}

double fpu_round_sqrt(double a)
{
    return round_by_rule<double>([=] {
        const volatile double x = a;
        const volatile double r = std::sqrt(x);
        return r;
    });
}

float fpu_round_fma(float a, float b, float c)
{
    return round_by_rule<float>([=] {
        const volatile float x = a;
        const volatile float y = b;
        const volatile float z = c;
        const volatile float r = std::fma(x, y, z);
        return r;
    });
}

float fpu_round_int_to_single(int32_t v)
{
    return round_by_rule<float>([=] {
        const volatile int32_t x = v;
        const volatile float r = static_cast<float>(x);
        return r;
    });
}

float fpu_round_double_to_single(double v)
{
    return round_by_rule<float>([=] {
        const volatile double x = v;
        const volatile float r = static_cast<float>(x);
        return r;
    });
}

float fipr_round_sum(const uint64_t x[4], const uint64_t y[4])
{
    HostRounding host(FE_TONEAREST);
    volatile double p[4];
    for (int i = 0; i < 4; i++) {
        // Both factors come from singles, so their product needs at most 48 bits: exact.
        const volatile double xi = std::bit_cast<double>(x[i]);
        const volatile double yi = std::bit_cast<double>(y[i]);
        const volatile double product = xi * yi;
        const uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(product));
        p[i] = std::bit_cast<double>((bits & 0xFFFFFFFFFF800000) | 0x0000000000800000);
    }
    const volatile double sum = ((p[0] + p[3]) + p[2]) + p[1];
    const uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(sum));
    const volatile double truncated = std::bit_cast<double>(bits & 0xFFFFFFFFFF800000);
    const volatile float result = static_cast<float>(truncated);
    return result;
}

}  // namespace talvo
