/* 64-bit arithmetic: addition with carries, multiplication, signed and unsigned division and
   remainder (through the compiler's helper routines), shifts by every amount, comparisons. */
#include "talvo_guest.h"

/* Runs 64-bit operations first on each pair from a table, printing every result, then on 1500
   pseudo-random rounds folded into one number. The generator's state is shared by all calls, so
   the result depends on the exact order of draws. A nonzero state never turns into zero. */
static uint64_t state = 0x0123456789ABCDEFull;
static uint64_t next_random(void)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

/* The most negative value is left out, so a / -1 cannot overflow in the table loop. */
static const int64_t hard[] = {0, 1, -1, 3, -3, 10, 0xFFFFFFFFll, 0x100000000ll, -0x100000000ll, 0x7FFFFFFFFFFFFFFFll,
                               -0x7FFFFFFFFFFFFFFFll, 1000000007ll, -999999999999ll, 0x123456789ABCDEFll};

int main(void)
{
    const int count = (int)(sizeof hard / sizeof hard[0]);
    for (int i = 0; i < count; i++) {
        for (int j = 0; j < count; j++) {
            const int64_t a = hard[i];
            const int64_t b = hard[j];
            if (b == 0) continue;
            result_dec(a / b);
            result_char(' ');
            result_dec(a % b);
            result_char(' ');
            /* The same bits read as unsigned: for a = 1 and b = -1 the signed quotient is -1, the
               unsigned one 0 with remainder 1. */
            result_udec((uint64_t)a / (uint64_t)b);
            result_char(' ');
            result_udec((uint64_t)a % (uint64_t)b);
            result_char(' ');
            result_hex64((uint64_t)a * (uint64_t)b);
            result_char(' ');
            result_hex64((uint64_t)a + (uint64_t)b);
            result_char(' ');
            /* Bit 0 is the signed order and bit 1 the unsigned one: a = -1, b = 1 gives 1, and the
               reverse gives 2. */
            result_dec((a < b) + 2 * ((uint64_t)a < (uint64_t)b));
            result_char('\n');
        }
    }
    uint64_t mix = 0;
    for (int i = 0; i < 1500; i++) {
        const uint64_t a = next_random();
        uint64_t b = next_random();
        /* A shift of 0 to 63 yields divisors of widely varying length, and so both short and long
           quotients. */
        b >>= next_random() & 63;  /* two statements: the order of calls is fixed */
        if (b == 0) b = 7;
        const unsigned s = (unsigned)(a & 63);
        /* Setting the low bit rules out a zero divisor; replacing -1 by 3 rules out the one signed
           quotient that does not fit. */
        const int64_t divisor = (int64_t)(b | 1) == -1 ? 3 : (int64_t)(b | 1);
        /* Multiplying before each addition makes the position of a wrong result count, not just
           its value. */
        mix = mix * 1000003 + a / b;
        mix = mix * 1000003 + a % b;
        mix = mix * 1000003 + (uint64_t)((int64_t)a / divisor);
        mix = mix * 1000003 + (uint64_t)((int64_t)a % divisor);
        mix = mix * 1000003 + (a << s) + (a >> s) + (uint64_t)((int64_t)a >> s);
        mix = mix * 1000003 + a * b - (b ^ a);
    }
    result_text("mix=");
    result_hex64(mix);
    result_char('\n');
    return 0;
}
