/* Calls as a workload: small functions that are never inlined, called in a loop directly and
   through function pointers, with arguments in registers and on the stack; and recursion:
   Fibonacci, Takeuchi's function, Ackermann's function (a few thousand calls deep) and a walk
   of a tree built in an array. */
#include "talvo_guest.h"

#define KEPT __attribute__((noinline, noclone))

static KEPT uint32_t add3(uint32_t a, uint32_t b, uint32_t c) { return a + b + c; }
static KEPT uint32_t rotate(uint32_t x, uint32_t k) { return (x << (k & 31)) | (x >> ((32 - k) & 31)); }
static KEPT int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }
static KEPT uint32_t scramble(uint32_t x) { return rotate(x * 0x9E3779B9u, x >> 27) ^ add3(x, 0x7F4A7C15u, x >> 3); }

/* Six arguments: the last two go on the stack. */
static KEPT uint32_t six(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f)
{
    return a * 3 + b * 5 + c * 7 + d * 11 + e * 13 + f * 17;
}

typedef uint32_t (*Step)(uint32_t, uint32_t);
static KEPT uint32_t step_add(uint32_t x, uint32_t y) { return x + y; }
static KEPT uint32_t step_xor(uint32_t x, uint32_t y) { return x ^ (y << 1); }
static KEPT uint32_t step_mul(uint32_t x, uint32_t y) { return x * (y | 1); }
static KEPT uint32_t step_scramble(uint32_t x, uint32_t y) { return scramble(x + y); }
/* volatile: the compiler must call through the table, not the function it can see in it. */
static Step volatile steps[4] = {step_add, step_xor, step_mul, step_scramble};

static KEPT uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static KEPT int32_t tak(int32_t x, int32_t y, int32_t z)
{
    return y < x ? tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) : z;
}

static uint32_t ackermann_calls;
static KEPT uint32_t ackermann(uint32_t m, uint32_t n)
{
    ackermann_calls++;
    if (m == 0) return n + 1;
    if (n == 0) return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

/* A complete binary tree of 2^12 - 1 nodes in an array, walked in order. */
#define TREE_NODES 4095
static uint32_t tree[TREE_NODES];
static KEPT uint32_t walk(uint32_t node, uint32_t sum)
{
    if (node >= TREE_NODES) return sum;
    sum = walk(2 * node + 1, sum);
    sum = (sum ^ tree[node]) * 0x01000193u;
    return walk(2 * node + 2, sum);
}

int main(void)
{
    uint32_t sum = 1;
    for (uint32_t i = 0; i < 500000; i++) {
        sum = add3(sum, i, 0x1234u);
        sum = rotate(sum, i);
        sum += (uint32_t)larger((int32_t)sum, (int32_t)(i * 0x10001u));
        sum = scramble(sum);
        sum ^= six(sum, i, sum >> 8, i << 3, sum >> 16, i ^ sum);
    }
    result_line_hex("direct calls", sum);

    sum = 1;
    for (uint32_t i = 0; i < 500000; i++) {
        sum = steps[i & 3](sum, i);
        sum = steps[(sum >> 7) & 3](sum, i);
    }
    result_line_hex("calls through pointers", sum);

    result_line_dec("fib(28)", fib(28));
    result_line_dec("tak(24,16,8)", tak(24, 16, 8));
    result_line_dec("ackermann(2,40)", ackermann(2, 40));
    result_line_dec("ackermann(3,8)", ackermann(3, 8));
    result_line_dec("ackermann calls", ackermann_calls);

    for (uint32_t i = 0; i < TREE_NODES; i++) tree[i] = i * 0x9E3779B9u;
    sum = 0;
    for (int pass = 0; pass < 60; pass++) sum = walk(0, sum + (uint32_t)pass);
    result_line_hex("tree walk", sum);
    return 0;
}
