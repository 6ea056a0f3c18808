/* Sorting: quicksort, merge sort and insertion sort of pseudo-random arrays of signed words,
   checked against one another and summarised. */
#include "talvo_guest.h"

/* Sorts three copies of the same array with three algorithms in each of three rounds and compares
   the outcomes byte by byte. Only the quicksort copy is tested for order; the agreement test
   carries that over to the other two. The generator's state runs on from round to round, so the
   rounds must keep their order. N also sizes scratch, which limits what merge_sort can take. */
#define N 3000
static int32_t original[N], a[N], b[N], c[N], scratch[N];

static uint32_t state = 2463534242u;
static uint32_t next_random(void)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

/* Sorts v[lo] to v[hi], both included; an empty or single-element range returns at once. */
static void quicksort(int32_t* v, int lo, int hi)
{
    while (lo < hi) {
        const int32_t pivot = v[lo + (hi - lo) / 2];
        int i = lo, j = hi;
        /* The pivot value stops both scans at first, and swapped elements stop them later, so
           neither needs a bounds test. Equal elements are swapped too, which moves i and j on and
           guarantees progress. */
        while (i <= j) {
            while (v[i] < pivot) i++;
            while (v[j] > pivot) j--;
            if (i <= j) {
                const int32_t t = v[i];
                v[i] = v[j];
                v[j] = t;
                i++;
                j--;
            }
        }
        /* Recursing into the shorter part and looping on the longer one at least halves the range
           per level, so the depth stays at about a dozen for 3000 elements. */
        if (j - lo < hi - i) {
            quicksort(v, lo, j);
            lo = i;
        } else {
            quicksort(v, i, hi);
            hi = j;
        }
    }
}

static void merge_sort(int32_t* v, int n)
{
    for (int width = 1; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            /* Clamps runs at the end of the array: at width 2048 the only merge is 0 to 2048 with
               2048 to 3000. When mid reaches n the right run is empty and the left is just copied. */
            const int mid = lo + width < n ? lo + width : n;
            const int hi = lo + 2 * width < n ? lo + 2 * width : n;
            /* On a tie the left element goes first, which keeps the merge stable. */
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi) scratch[k++] = v[i] <= v[j] ? v[i++] : v[j++];
            while (i < mid) scratch[k++] = v[i++];
            while (j < hi) scratch[k++] = v[j++];
        }
        memcpy(v, scratch, (size_t)n * sizeof v[0]);
    }
}

static void insertion_sort(int32_t* v, int n)
{
    for (int i = 1; i < n; i++) {
        const int32_t x = v[i];
        int j = i - 1;
        /* Testing j first keeps v[-1] from being read when x is the smallest so far. */
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = x;
    }
}

int main(void)
{
    for (int round = 0; round < 3; round++) {
        /* Round 1 draws from -25 to 24. In round 2 only neighbours can be out of order, since
           element i is at most 3i and element i + 2 at least 3i. */
        for (int i = 0; i < N; i++) {
            /* Round 1 has many duplicates, round 2 starts almost sorted. */
            original[i] = round == 0 ? (int32_t)next_random() : round == 1 ? (int32_t)(next_random() % 50) - 25
                                                                           : i * 3 - (int32_t)(next_random() % 7);
        }
        memcpy(a, original, sizeof a);
        memcpy(b, original, sizeof b);
        memcpy(c, original, sizeof c);
        quicksort(a, 0, N - 1);
        merge_sort(b, N);
        insertion_sort(c, N);
        /* Weighted by position, so the same values in another order give a different sum. */
        uint32_t sum = 0;
        int ordered = 1;
        for (int i = 0; i < N; i++) {
            sum = sum * 17 + (uint32_t)a[i];
            if (i > 0 && a[i - 1] > a[i]) ordered = 0;
        }
        result_line_dec("round", round);
        result_line_dec("ordered", ordered);
        result_line_dec("agree", memcmp(a, b, sizeof a) == 0 && memcmp(a, c, sizeof a) == 0);
        result_line_hex("sum", sum);
        result_line_dec("min", a[0]);
        result_line_dec("median", a[N / 2]);
        result_line_dec("max", a[N - 1]);
    }
    return 0;
}
