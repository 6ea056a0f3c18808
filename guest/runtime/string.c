/* The few C library routines the compiler may call on its own (structure copies, zeroing). */
#include "talvo_guest.h"

void* memcpy(void* destination, const void* source, size_t count)
{
    uint8_t* to = (uint8_t*)destination;
    const uint8_t* from = (const uint8_t*)source;
    while (count-- > 0) {
        *to++ = *from++;
    }
    return destination;
}

void* memmove(void* destination, const void* source, size_t count)
{
    uint8_t* to = (uint8_t*)destination;
    const uint8_t* from = (const uint8_t*)source;
    /* When the ranges overlap, each source byte must be read before it is overwritten: that means
       copying forward when the destination is lower and backward otherwise. */
    if (to < from) {
        while (count-- > 0) {
            *to++ = *from++;
        }
    } else {
        while (count-- > 0) {
            /* The loop test has already lowered count, so a count of 3 copies indexes 2, 1 and 0. */
            to[count] = from[count];
        }
    }
    return destination;
}

void* memset(void* destination, int value, size_t count)
{
    uint8_t* to = (uint8_t*)destination;
    /* Only the low byte of value is stored: 0x1FF fills with 0xFF. */
    while (count-- > 0) {
        *to++ = (uint8_t)value;
    }
    return destination;
}

int memcmp(const void* a, const void* b, size_t count)
{
    const uint8_t* x = (const uint8_t*)a;
    const uint8_t* y = (const uint8_t*)b;
    for (size_t i = 0; i < count; i++) {
        /* The first difference decides, compared as unsigned bytes, so 0x80 ranks above 0x7F. */
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

size_t strlen(const char* text)
{
    size_t n = 0;
    while (text[n] != 0) {
        n++;
    }
    return n;
}
