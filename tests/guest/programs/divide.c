/* 32-bit division as a workload: a few hundred thousand unsigned and signed quotients and
   remainders through libgcc's routines, by small, power-of-two, large and negative divisors, by
   divisors above their dividend and by random ones, and the extremes of the range. Divisors are
   picked by pseudo-random indices, so that the compiler cannot turn a division by a constant
   into a multiplication or a shift. Each section is summed into a checksum. */
#include "talvo_guest.h"

#define ROUNDS 200000

static uint32_t state = 0x2545F491u;
static uint32_t next_random(void)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

static uint32_t mix(uint32_t sum, uint32_t value) { return (sum ^ value) * 0x01000193u; }

static const uint32_t small_divisors[16] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 17, 60, 100, 255, 1000};
static const uint32_t large_divisors[8] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x12345678u,
                                           123456789u,  65537u,      0xFFFFu,     0x10000001u};
static const int32_t signed_divisors[16] = {1,   -1,    2,      -2,     3,          -3,          7,         -7,
                                            -10, -255,  -65536, 65536,  -123456789, 0x7FFFFFFF, -0x7FFFFFFF, INT32_MIN};

/* Quotient and remainder of a by b, both ways round, into the sum. */
static uint32_t unsigned_pair(uint32_t sum, uint32_t a, uint32_t b)
{
    sum = mix(sum, a / b);
    return mix(sum, a % b);
}

static uint32_t signed_pair(uint32_t sum, int32_t a, int32_t b)
{
    if (a == INT32_MIN && b == -1) {
        a = INT32_MAX;  /* the one quotient C leaves undefined */
    }
    sum = mix(sum, (uint32_t)(a / b));
    return mix(sum, (uint32_t)(a % b));
}

/* Fixed cases whose answers are easy to check by eye. */
static void edge_cases(void)
{
    static const int32_t pairs[][2] = {
        {7, 2},         {-7, 2},        {7, -2},   {-7, -2},       {INT32_MIN, 1},  {INT32_MIN, 2},
        {INT32_MIN, -2}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, -1}, {0, -5}, {-1, INT32_MAX},
    };
    for (unsigned i = 0; i < sizeof pairs / sizeof pairs[0]; i++) {
        const int32_t a = pairs[i][0];
        const int32_t b = pairs[i][1];
        result_dec(a);
        result_char('/');
        result_dec(b);
        result_char('=');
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

int main(void)
{
    edge_cases();

    uint32_t sum = 0;
    for (int i = 0; i < ROUNDS; i++) {
        const uint32_t a = next_random();
        sum = unsigned_pair(sum, a, small_divisors[next_random() & 15]);
        const uint32_t shift = next_random() & 15;  /* apart: the order of calls is fixed */
        sum = unsigned_pair(sum, a >> shift, small_divisors[next_random() & 15]);
    }
    result_line_hex("unsigned by small divisors", sum);

    sum = 0;
    for (int i = 0; i < ROUNDS; i++) {
        const uint32_t a = next_random();
        sum = unsigned_pair(sum, a, 1u << (next_random() & 31));
        sum = signed_pair(sum, (int32_t)a, (int32_t)(1u << (next_random() & 30)));
    }
    result_line_hex("by powers of two", sum);

    sum = 0;
    for (int i = 0; i < ROUNDS; i++) {
        const uint32_t a = next_random();
        sum = unsigned_pair(sum, a, large_divisors[next_random() & 7]);
        sum = unsigned_pair(sum, a | 0x80000000u, large_divisors[next_random() & 7]);
    }
    result_line_hex("unsigned by large divisors", sum);

    sum = 0;
    for (int i = 0; i < ROUNDS; i++) {
        const uint32_t b = next_random() | 1u;
        const uint32_t a = b - 1u - (next_random() & (b >> 1));  /* below b */
        sum = unsigned_pair(sum, a, b);
        sum = signed_pair(sum, (int32_t)(a >> 1) - (int32_t)(b >> 2), (int32_t)(b >> 1) + 1);
    }
    result_line_hex("dividend below divisor", sum);

    sum = 0;
    for (int i = 0; i < ROUNDS; i++) {
        const int32_t a = (int32_t)next_random();
        sum = signed_pair(sum, a, signed_divisors[next_random() & 15]);
        const uint32_t shift = next_random() & 15;
        sum = signed_pair(sum, a >> shift, signed_divisors[next_random() & 15]);
    }
    result_line_hex("signed, positive and negative divisors", sum);

    sum = 0;
    for (int i = 0; i < ROUNDS; i++) {
        const uint32_t a = next_random();
        uint32_t b = next_random();
        b >>= next_random() & 31;  /* two statements: the order of calls is fixed */
        b |= 1u << (next_random() & 3);  /* never zero */
        sum = unsigned_pair(sum, a, b);
        sum = signed_pair(sum, (int32_t)a, (int32_t)b);
        sum = signed_pair(sum, (int32_t)a, -(int32_t)(b >> 1) - 1);
    }
    result_line_hex("random divisors", sum);
    return 0;
}
