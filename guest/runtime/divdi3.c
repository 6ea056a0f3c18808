/* 64-bit division and remainder, which the compiler calls for `/` and `%` on 64-bit values.
   The cross toolchain's own libgcc versions are compiled with its optimiser, whose SH-4 back end
   drops some T-bit tests (see guest_program.cmake), and they do not run correctly; these take
   their place. A divisor that fits in 32 bits (every number the result writers and printf
   format, say) takes one or two runs of the processor's 32 division steps; a larger one, whose
   quotient fits in 32 bits, shifts and subtracts, one step per bit of the quotient. No further
   helper calls: libgcc's 32-bit routine keeps part of its code before its symbol, where a profile
   of the guest could name no function. */
#include "talvo_guest.h"

uint64_t __udivdi3(uint64_t n, uint64_t d);
uint64_t __umoddi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);
int64_t __moddi3(int64_t n, int64_t d);

/* The quotient of the 64-bit high:low by d, where high < d (so that it fits in 32 bits). */
static uint32_t divide64by32(uint32_t high, uint32_t low, uint32_t d)
{
    __asm__("div0u\n\t.rept 32\n\trotcl %0\n\tdiv1 %2,%1\n\t.endr\n\trotcl %0"
            : "+r"(low), "+r"(high)
            : "r"(d)
            : "t");
    return low;
}

static uint64_t udivmod(uint64_t n, uint64_t d, uint64_t* remainder)
{
    if (d == 0) {  /* undefined in C; answer like the 32-bit routine does */
        *remainder = n;
        return ~(uint64_t)0;
    }
    if ((d >> 32) == 0) {
        const uint32_t d32 = (uint32_t)d;
        const uint32_t high = (uint32_t)(n >> 32);
        const uint32_t q_high = high < d32 ? 0 : divide64by32(0, high, d32);
        const uint32_t q_low = divide64by32(high - q_high * d32, (uint32_t)n, d32);
        /* The remainder is below d32: its low 32 bits are all of it. */
        *remainder = (uint32_t)n - q_low * d32;
        return ((uint64_t)q_high << 32) | q_low;
    }
    /* Line the divisor's top bit up under the dividend's; then each step halves it again. */
    int steps = 1;
    while ((d >> 63) == 0 && (d << 1) <= n) {
        d <<= 1;
        steps++;
    }
    uint64_t q = 0;
    for (int i = 0; i < steps; i++) {
        q <<= 1;
        if (n >= d) {
            n -= d;
            q |= 1;
        }
        d >>= 1;
    }
    *remainder = n;
    return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d)
{
    uint64_t r;
    return udivmod(n, d, &r);
}

uint64_t __umoddi3(uint64_t n, uint64_t d)
{
    uint64_t r;
    udivmod(n, d, &r);
    return r;
}

static uint64_t magnitude(int64_t x) { return x < 0 ? 0 - (uint64_t)x : (uint64_t)x; }

int64_t __divdi3(int64_t n, int64_t d)
{
    uint64_t r;
    const uint64_t q = udivmod(magnitude(n), magnitude(d), &r);
    return (int64_t)(((n < 0) != (d < 0)) ? 0 - q : q);
}

int64_t __moddi3(int64_t n, int64_t d)
{
    uint64_t r;
    udivmod(magnitude(n), magnitude(d), &r);
    return (int64_t)(n < 0 ? 0 - r : r);
}
