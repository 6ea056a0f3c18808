/* Integer arithmetic and division: 32-bit signed and unsigned division and remainder over a
   table of hard cases and a stream of pseudo-random ones, multiplication, shifts and rotations,
   comparisons, and wrap-around. */
#include "talvo_guest.h"

/* Divides every allowed pair from a table and prints the results, then folds 3000 pseudo-random
   rounds of mixed operations into one number. Both parts step around the divisions C leaves
   undefined. Each round draws three numbers from the shared state, so an added or dropped draw
   changes everything after it. */
static uint32_t state = 0x12345678u;
static uint32_t next_random(void)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

static const int32_t hard[] = {0, 1, -1, 2, -2, 3, 7, -7, 10, 100, -100, 255, 256, 65535, 65536, -65536,
                               0x7FFFFFFF, -0x7FFFFFFF, (int32_t)0x80000000, 123456789, -987654321, 46341};

int main(void)
{
    const int count = (int)(sizeof hard / sizeof hard[0]);
    uint32_t mix = 0;
    /* 22 by 22 pairs, less 22 with a zero divisor and one that overflows, leave 461 lines. */
    for (int i = 0; i < count; i++) {
        for (int j = 0; j < count; j++) {
            const int32_t a = hard[i];
            const int32_t b = hard[j];
            if (b == 0 || (a == (int32_t)0x80000000 && b == -1)) {
                continue;  /* undefined in C */
            }
            result_dec(a);
            result_char('/');
            result_dec(b);
            result_char('=');
            /* Signed division truncates towards zero: -7 / 3 gives -2 and remainder -1, while the
               unsigned form below gives 1431655763 and 0. */
            result_dec(a / b);
            result_char(' ');
            result_dec(a % b);
            result_char(' ');
            result_udec((uint32_t)a / (uint32_t)b);
            result_char(' ');
            result_udec((uint32_t)a % (uint32_t)b);
            result_char('\n');
        }
    }
    for (int i = 0; i < 3000; i++) {
        const uint32_t a = next_random();
        uint32_t b = next_random();
        b >>= next_random() & 31;  /* two statements: the order of calls is fixed */
        if (b == 0) b = 1;
        const int32_t sa = (int32_t)a;
        int32_t sb = (int32_t)b;
        /* Only the signed divisor changes; the unsigned operations still use b as drawn. */
        if (sa == (int32_t)0x80000000 && sb == -1) sb = 1;
        mix = mix * 31 + a / b;
        mix = mix * 31 + a % b;
        mix = mix * 31 + (uint32_t)(sa / sb);
        mix = mix * 31 + (uint32_t)(sa % sb);
        mix = mix * 31 + a * b;
        /* The cast widens sa before the multiplication, so the shift picks the product's high
           word. With both operands -1 it is 0 here, but 0xFFFFFFFE in the unsigned line below. */
        mix = mix * 31 + (uint32_t)((int64_t)sa * sb >> 32);
        mix = mix * 31 + (uint32_t)((uint64_t)a * b >> 32);
        /* The mask keeps each shift count below 32, beyond which C leaves the result undefined. */
        mix = mix * 31 + (a >> (b & 31)) + (uint32_t)(sa >> (b & 31)) + (a << (b & 31));
        mix = mix * 31 + ((a << 7) | (a >> 25));
        mix = mix * 31 + (uint32_t)(sa < sb) + 2 * (uint32_t)(a < b) + 4 * (uint32_t)(sa == sb);
        /* Mixes sign and zero extension: a low byte of 0xFF in b adds 0xFFFFFFFF as int8_t but 255
           as uint8_t. */
        mix = mix * 31 + (uint32_t)(int16_t)a + (uint32_t)(int8_t)b + (uint16_t)a + (uint8_t)b;
    }
    result_line_hex("mix", mix);
    /* The addition is unsigned, so it wraps to 0x80000000 without signed overflow and prints as
       -2147483648. */
    result_line_dec("wrap", (int32_t)(0x7FFFFFFFu + 1u));
    result_line_dec("neg", -(int32_t)12345 * 3);
    return 0;
}
