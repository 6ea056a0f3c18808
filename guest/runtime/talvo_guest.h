/* What a guest C program sees of the machine: fixed addresses of main memory, video memory and
   the display registers, and the result area through which programs report. With Talvo's
   --semihosting a program also writes to the terminal and ends with an exit code (talvo_host.h). The same header builds on the host, where the result area is ordinary memory. */
#ifndef TALVO_GUEST_H
#define TALVO_GUEST_H

#include <stddef.h>
#include <stdint.h>

/* Video memory, uncached mirror (8 MiB). */
#define VIDEO_RAM ((volatile uint8_t*)0xA5000000)

/* Display registers (32-bit each). */
#define DISP_CONTROL (*(volatile uint32_t*)0xA05F8044)
#define DISP_START1 (*(volatile uint32_t*)0xA05F8050)
#define DISP_START2 (*(volatile uint32_t*)0xA05F8054)
#define DISP_SIZE (*(volatile uint32_t*)0xA05F805C)

#define DISP_CONTROL_ON 0x1u
#define DISP_FORMAT_RGB565 (0u << 2)
#define DISP_FORMAT_XRGB8888 (3u << 2)

/* DISP_SIZE for width x height pixels with no gap between lines. The display steps from line to
   line by (modulus + width - 1) pixels, so lines that follow each other need modulus 1. */
#define DISP_SIZE_OF(width, height) \
    ((uint32_t)((width) - 1) | ((uint32_t)((height) - 1) << 10) | (1u << 20))
/* DISP_START1/2 for a byte offset into video memory at bpp bytes per pixel. */
#define DISP_START_OF(byte_offset, bpp) ((uint32_t)((byte_offset) / (bpp)) << 2)

/* The result area: a test program writes text or bytes here; the host test dumps it with
   --dump and compares it with what the host build of the same program wrote. */
#define RESULT_ADDRESS 0x8C800000u
#define RESULT_CAPACITY 0x10000u
#define RESULT_DONE 0x454E4F44u /* "DONE": guest_exit ran */

struct ResultArea {
    uint32_t done;        /* RESULT_DONE once main has returned */
    uint32_t exit_code;   /* main's result */
    uint32_t length;      /* bytes used of data */
    uint32_t overflowed;  /* nonzero when a write did not fit */
    uint8_t data[RESULT_CAPACITY];
};

struct ResultArea* result_area(void);

void result_bytes(const void* bytes, size_t count);
void result_text(const char* text);
void result_char(char c);
void result_dec(int64_t value);
// Writes value's decimal digits at text (24 bytes at most); returns how many.
int format_udec(char* text, uint64_t value);
void result_udec(uint64_t value);
void result_hex32(uint32_t value);
void result_hex64(uint64_t value);
/* The bit pattern of a float or double, in hexadecimal: exact, whatever the rounding. */
void result_float(float value);
void result_double(double value);
/* "label=value\n" forms, the usual line of a test program. */
void result_line_dec(const char* label, int64_t value);
void result_line_hex(const char* label, uint32_t value);

/* Called by the start code after main returns (and by exit()). With --semihosting it also
   writes the result area's bytes to standard output and ends the run with the code. */
void guest_exit(int code);

void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);
int memcmp(const void* a, const void* b, size_t count);
size_t strlen(const char* text);

#endif
