/* The end of a bench C workload run as a Linux program: the result area goes to standard output
 * with the write system call, then the process exits with main's result. */
#include "talvo_guest.h"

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

void linux_finish(int code)
{
    struct ResultArea* area = result_area();
    system_call(4, 1, (long)area->data, (long)area->length); /* write */
    system_call(252, code, 0, 0);                           /* exit_group */
}
