/* For the --perf-map test: two functions that a profile must tell apart by name. isort takes
   most of the time; mix much less. The rounds never end, so a run is as long as --max-blocks
   makes it. */
#include "talvo_guest.h"

#define N 64
static int32_t values[N];

__attribute__((noipa)) static uint32_t mix(uint32_t seed)
{
    for (int i = 0; i < N; i++) {
        seed = seed * 1103515245u + 12345u;
        values[i] = (int32_t)(seed >> 8);
    }
    return seed;
}

__attribute__((noipa)) static void isort(int32_t* v, int n)
{
    for (int i = 1; i < n; i++) {
        const int32_t key = v[i];
        int j = i - 1;
        while (j >= 0 && v[j] > key) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = key;
    }
}

int main(void)
{
    uint32_t seed = 1;
    for (;;) {
        seed = mix(seed);
        isort(values, N);
        result_area()->exit_code = (uint32_t)values[0];
    }
}
