/* A bench C workload built for the host, to show the time the same C code takes natively: reads
 * the clock just before main and just after it and writes the time between to standard error as
 * "elapsed SECONDS NANOSECONDS", and then its result area to standard output, as the workload's
 * Linux SH-4 build does for qemu-sh4. */
#include <stdio.h>
#include <time.h>

#include "talvo_guest.h"

int guest_program_main(void);

int main(void)
{
    struct timespec start;
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int code = guest_program_main();
    clock_gettime(CLOCK_MONOTONIC, &end);
    long seconds = (long)(end.tv_sec - start.tv_sec);
    long nanoseconds = end.tv_nsec - start.tv_nsec;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        seconds -= 1;
    }
    fprintf(stderr, "elapsed %ld %ld\n", seconds, nanoseconds);
    const struct ResultArea* area = result_area();
    fwrite(area->data, 1, area->length, stdout);
    return code;
}
