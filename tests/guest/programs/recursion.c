/* Recursion: Fibonacci, Ackermann, Towers of Hanoi, all permutations, eight queens, and mutual
   recursion through a function pointer. Deep call chains exercise the stack and PR. */
#include "talvo_guest.h"

/* Runs small recursive functions one after another and writes their results, with counts for the
   work done and order-sensitive hashes for the path taken. Hanoi and the permutations keep their
   totals in file-scope variables, which are never reset, so each is meant to be started once per
   run. The others carry their whole state in arguments and return values. */
static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* Ends because each call lowers m, or keeps m and lowers n. The two calls in main give 9 and 125. */
static uint32_t ackermann(uint32_t m, uint32_t n)
{
    if (m == 0) return n + 1;
    if (n == 0) return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

static uint32_t hanoi_moves;
static uint32_t hanoi_trace;
/* Makes 2^n - 1 moves, 4095 for n = 12. The trace is updated between the two inner calls, so it
   records the order of the moves. */
static void hanoi(int n, int from, int to, int via)
{
    if (n == 0) return;
    hanoi(n - 1, from, via, to);
    hanoi_moves++;
    hanoi_trace = hanoi_trace * 7 + (uint32_t)(from * 3 + to);
    hanoi(n - 1, via, to, from);
}

static int perm[8];
static uint32_t perm_count, perm_hash;
static void permute(int k, int n)
{
    if (k == n) {
        perm_count++;
        for (int i = 0; i < n; i++) perm_hash = perm_hash * 31 + (uint32_t)perm[i];
        return;
    }
    for (int i = k; i < n; i++) {
        int t = perm[k]; perm[k] = perm[i]; perm[i] = t;
        permute(k + 1, n);
        /* Undoes the swap, so the next i starts from the same arrangement; without it some orders
           would repeat and others be missed. */
        t = perm[k]; perm[k] = perm[i]; perm[i] = t;
    }
}

/* Each mask has a bit per occupied column or diagonal. Adding n keeps the d2 shift from going
   negative: row 0, column 7, n = 8 uses bit 1. Boards of 4 to 8 give 2, 10, 4, 40 and 92. */
static int queens(int row, int n, uint32_t cols, uint32_t d1, uint32_t d2)
{
    if (row == n) return 1;
    int total = 0;
    for (int c = 0; c < n; c++) {
        if ((cols >> c) & 1 || (d1 >> (row + c)) & 1 || (d2 >> (row - c + n)) & 1) continue;
        total += queens(row + 1, n, cols | 1u << c, d1 | 1u << (row + c), d2 | 1u << (row - c + n));
    }
    return total;
}

static int is_odd(uint32_t n);
/* Volatile makes is_even load the pointer and call through it every time, so the compiler cannot
   merge the pair into a loop. */
static int (*volatile odd_check)(uint32_t) = is_odd;
static int is_even(uint32_t n) { return n == 0 ? 1 : odd_check(n - 1); }
static int is_odd(uint32_t n) { return n == 0 ? 0 : is_even(n - 1); }

int main(void)
{
    for (uint32_t n = 0; n <= 24; n += 4) {
        result_text("fib ");
        result_udec(n);
        result_char('=');
        result_udec(fib(n));
        result_char('\n');
    }
    result_line_dec("ackermann(2,3)", ackermann(2, 3));
    result_line_dec("ackermann(3,4)", ackermann(3, 4));
    hanoi(12, 0, 2, 1);
    result_line_dec("hanoi moves", hanoi_moves);
    result_line_hex("hanoi trace", hanoi_trace);
    for (int i = 0; i < 7; i++) perm[i] = i;
    permute(0, 7);
    result_line_dec("permutations", perm_count);
    result_line_hex("permutation hash", perm_hash);
    for (int n = 4; n <= 8; n++) result_line_dec("queens", queens(0, n, 0, 0, 0));
    /* Passes through 3001 further calls down to is_odd(0), which returns 0. */
    result_line_dec("is_even(3001)", is_even(3001));
    return 0;
}
