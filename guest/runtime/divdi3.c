/* 64-bit division and remainder, which the compiler calls for `/` and `%` on 64-bit values.
   The cross toolchain's own libgcc versions are compiled with its optimiser, whose SH-4 back end
   drops some T-bit tests (see guest_program.cmake), and they do not run correctly; these take
   their place. Plain shift-and-subtract, with constant shifts only (no further helper calls). */
#include "talvo_guest.h"

uint64_t __udivdi3(uint64_t n, uint64_t d);
uint64_t __umoddi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);
int64_t __moddi3(int64_t n, int64_t d);

static uint64_t udivmod(uint64_t n, uint64_t d, uint64_t* remainder)
{
    if (d == 0) {  /* undefined in C; answer like the 32-bit routine does */
        *remainder = n;
        return ~(uint64_t)0;
    }
    uint64_t q = 0;
    uint64_t r = 0;
    for (int i = 0; i < 64; i++) {
        r = (r << 1) | (n >> 63);
        n <<= 1;
        q <<= 1;
        if (r >= d) {
            r -= d;
            q |= 1;
        }
    }
    *remainder = r;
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
