/* printf's conversions, built for the guest (the runtime's printf over --semihosting) and for the
   host (the C library's): both must print the same text. Returns the count of the last printf. */
#ifdef TALVO_HOST
#include <stdio.h>
#else
#include "talvo_host.h"
#endif

int main(void)
{
    const int ints[] = {0, 1, -1, 42, -42, 2147483647, -2147483647 - 1, 100000};
    for (unsigned i = 0; i < sizeof ints / sizeof ints[0]; i++) {
        const int v = ints[i];
        printf("[%d] [%i] [%5d] [%-5d] [%05d] [%u] [%x] [%X] [%08x] [%o]\n", v, v, v, v, v, (unsigned)v, (unsigned)v,
               (unsigned)v, (unsigned)v, (unsigned)v);
    }
    const long long longs[] = {0, -1, 1234567890123LL, -9223372036854775807LL - 1, 9223372036854775807LL};
    for (unsigned i = 0; i < sizeof longs / sizeof longs[0]; i++) {
        printf("[%lld] [%llu] [%llx] [%20lld] [%-20lld]|\n", longs[i], (unsigned long long)longs[i],
               (unsigned long long)longs[i], longs[i], longs[i]);
    }
    printf("[%ld] [%lu] [%hd] [%zu]\n", -7L, 7UL, 12, sizeof(int));
    printf("[%s] [%8s] [%-8s] [%s]\n", "text", "right", "left", "");
    printf("[%c] [%3c] [%-3c] [%%] [100%%]\n", 'a', 'b', 'c');
    const char* long_text = "a line longer than the runtime's buffer of one hundred and twenty-eight bytes, "
                            "so that it is written in more than one piece and must still arrive whole";
    printf("%s\n", long_text);
    return printf("done %d\n", 3);
}
