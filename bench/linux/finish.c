/* The start and end of a bench C workload run as a Linux program. linux_start reads the clock
 * just before main; linux_finish reads it again, writes the time between to standard error as
 * "elapsed SECONDS NANOSECONDS" (qemu-sh4's time for the workload, its translation included and
 * its own start and exit left out), the result area to standard output with the write system
 * call, and exits with main's result. */
#include "talvo_guest.h"

#define SYSTEM_CALL_WRITE 4
#define SYSTEM_CALL_CLOCK_GETTIME 265
#define SYSTEM_CALL_EXIT_GROUP 252
#define CLOCK_MONOTONIC 1

struct TimeSpec {
    long seconds;
    long nanoseconds;
};

static struct TimeSpec started;

static long system_call(long number, long a, long b, long c)
{
    register long r3 __asm__("r3") = number;
    register long r4 __asm__("r4") = a;
    register long r5 __asm__("r5") = b;
    register long r6 __asm__("r6") = c;
    register long r0 __asm__("r0");
    __asm__ volatile("trapa #0x17" : "=r"(r0) : "r"(r3), "r"(r4), "r"(r5), "r"(r6) : "memory");
    return r0;
}

void linux_start(void) { system_call(SYSTEM_CALL_CLOCK_GETTIME, CLOCK_MONOTONIC, (long)&started, 0); }

void linux_finish(int code)
{
    struct TimeSpec now;
    system_call(SYSTEM_CALL_CLOCK_GETTIME, CLOCK_MONOTONIC, (long)&now, 0);
    long seconds = now.seconds - started.seconds;
    long nanoseconds = now.nanoseconds - started.nanoseconds;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        seconds -= 1;
    }
    char text[64] = "elapsed ";
    int length = 8;
    length += format_udec(text + length, (uint64_t)seconds);
    text[length++] = ' ';
    length += format_udec(text + length, (uint64_t)nanoseconds);
    text[length++] = '\n';
    system_call(SYSTEM_CALL_WRITE, 2, (long)text, length);

    struct ResultArea* area = result_area();
    system_call(SYSTEM_CALL_WRITE, 1, (long)area->data, (long)area->length);
    system_call(SYSTEM_CALL_EXIT_GROUP, code, 0, 0);
}
