/* The guest's calls to the host over TRAPA #34, and a small printf over them. */
#include "talvo_host.h"

#include "talvo_guest.h"

/* Wraps a trap in a small set of C library functions. File, time and argument functions pass a
   call number and up to three integers to talvo_host_call, which returns the host's result and
   records its error. Formatted output goes from vprintf through put_padded and put into a buffer
   on the caller's stack, and flush sends it on with write to descriptor 1. The two error variables
   are shared by every call, so a later call can replace what an earlier one left there. */
int talvo_errno;
static int last_errno;

#ifdef TALVO_HOST
/* Linux builds for qemu-sh4: no host to call. */
int talvo_host_call(int call, int a, int b, int c)
{
    (void)call, (void)a, (void)b, (void)c;
    /* Both variables are set, so talvo_host_present answers 0 once a call has been tried. */
    last_errno = talvo_errno = TALVO_ENOSYS;
    return -1;
}
#else
/* The variables are pinned to the registers the trap uses: the call number in r4, arguments in r5
   to r7, the result in r0 and the error in r1. The "memory" clobber is needed because some
   arguments are addresses passed as integers, through which the host may read or fill buffers the
   compiler cannot see being used. */
int talvo_host_call(int call, int a, int b, int c)
{
    register int r4 __asm__("r4") = call;
    register int r5 __asm__("r5") = a;
    register int r6 __asm__("r6") = b;
    register int r7 __asm__("r7") = c;
    register int r0 __asm__("r0");
    register int r1 __asm__("r1");
    __asm__ volatile("trapa #34" : "=r"(r0), "=r"(r1) : "r"(r4), "r"(r5), "r"(r6), "r"(r7) : "memory", "t");
    last_errno = r1;
    /* A success leaves the earlier talvo_errno in place, while last_errno follows every call. */
    if (r1 != 0) {
        talvo_errno = r1;
    }
    return r0;
}
#endif

/* Judges by the latest call alone; before the first call last_errno is zero, so the answer is 1. */
int talvo_host_present(void) { return last_errno != TALVO_ENOSYS; }

int write(int fd, const void* bytes, size_t count) { return talvo_host_call(TALVO_SYS_write, fd, (int)bytes, (int)count); }
int read(int fd, void* bytes, size_t count) { return talvo_host_call(TALVO_SYS_read, fd, (int)bytes, (int)count); }
int open(const char* path, int flags, int mode) { return talvo_host_call(TALVO_SYS_open, (int)path, flags, mode); }
int close(int fd) { return talvo_host_call(TALVO_SYS_close, fd, 0, 0); }
long lseek(int fd, long offset, int whence) { return talvo_host_call(TALVO_SYS_lseek, fd, (int)offset, whence); }
int fstat(int fd, struct talvo_stat* status) { return talvo_host_call(TALVO_SYS_fstat, fd, (int)status, 0); }
int isatty(int fd) { return talvo_host_call(TALVO_SYS_isatty, fd, 0, 0); }

long time(long* seconds)
{
    const long now = talvo_host_call(TALVO_SYS_time, 0, 0, 0);
    if (seconds != NULL) {
        *seconds = now;
    }
    return now;
}

int talvo_argc(void) { return talvo_host_call(TALVO_SYS_argc, 0, 0, 0); }
int talvo_argnlen(int index) { return talvo_host_call(TALVO_SYS_argnlen, index, 0, 0); }
int talvo_argn(int index, char* into) { return talvo_host_call(TALVO_SYS_argn, index, (int)into, 0); }

void exit(int code)
{
    guest_exit(code);
    /* No host ended the run: stop as the start code does after main. */
    for (;;) {
        __asm__ volatile(".word 0xFFFD");
    }
}

/* printf writes through a small buffer, emptied when full and at the end. */
struct Output {
    char buffer[128];
    int used;
    /* Counts every character put, and unlike used is not reset by a flush. */
    int total;
};

static void flush(struct Output* out)
{
    if (out->used > 0) {
        write(1, out->buffer, (size_t)out->used);
        out->used = 0;
    }
}

static void put(struct Output* out, char c)
{
    /* Emptying before the store keeps used within 0 to 128, so the index below stays inside the
       buffer. */
    if (out->used == (int)sizeof out->buffer) {
        flush(out);
    }
    out->buffer[out->used++] = c;
    out->total++;
}

/* Text longer than width is written whole, never cut. With "%05d" and -42 the sign goes out first,
   leaving length 2 and width 4, so two zeros follow and the result is "-0042". */
static void put_padded(struct Output* out, const char* text, int length, int width, int left, char pad)
{
    /* A zero pad goes after the sign. */
    if (pad == '0' && length > 0 && text[0] == '-') {
        put(out, '-');
        text++, length--, width--;
    }
    if (!left) {
        for (int i = length; i < width; i++) {
            put(out, pad);
        }
    }
    for (int i = 0; i < length; i++) {
        put(out, text[i]);
    }
    if (left) {
        for (int i = length; i < width; i++) {
            put(out, ' ');
        }
    }
}

/* Digits come out lowest first and are then reversed. The do loop makes zero yield "0". No
   terminator is written, so callers must use the returned length; a 64-bit value needs at most 22
   digits, in octal. */
static int format_unsigned(char* text, unsigned long long value, unsigned base, int upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[24];
    int n = 0;
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    for (int i = 0; i < n; i++) {
        text[i] = reversed[n - 1 - i];
    }
    return n;
}

int vprintf(const char* format, va_list arguments)
{
    struct Output out = {{0}, 0, 0};
    for (const char* p = format; *p != '\0'; p++) {
        if (*p != '%') {
            put(&out, *p);
            continue;
        }
        p++;
        int left = 0;
        char pad = ' ';
        for (; *p == '-' || *p == '0'; p++) {
            if (*p == '-') {
                left = 1;
            } else {
                pad = '0';
            }
        }
        int width = 0;
        for (; *p >= '0' && *p <= '9'; p++) {
            width = width * 10 + (*p - '0');
        }
        /* Only "ll" selects a 64-bit argument; a single l, h or z is skipped and an int is read,
           which is as wide as a long on this 32-bit processor. */
        int longs = 0;
        for (; *p == 'l' || *p == 'h' || *p == 'z'; p++) {
            longs += *p == 'l';
        }
        if (left) {
            pad = ' ';
        }
        char text[26];
        int length = 0;
        switch (*p) {
        case 'd':
        case 'i': {
            const long long value = longs >= 2 ? va_arg(arguments, long long) : va_arg(arguments, int);
            /* Negating as unsigned avoids signed overflow for the most negative value, whose
               magnitude no long long can hold. */
            const unsigned long long magnitude = value < 0 ? 0 - (unsigned long long)value : (unsigned long long)value;
            if (value < 0) {
                text[length++] = '-';
            }
            length += format_unsigned(text + length, magnitude, 10, 0);
            put_padded(&out, text, length, width, left, pad);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const unsigned long long value =
                longs >= 2 ? va_arg(arguments, unsigned long long) : va_arg(arguments, unsigned int);
            const unsigned base = *p == 'u' ? 10 : *p == 'o' ? 8 : 16;
            length = format_unsigned(text, value, base, *p == 'X');
            put_padded(&out, text, length, width, left, pad);
            break;
        }
        case 'p':
            text[0] = '0', text[1] = 'x';
            length = 2 + format_unsigned(text + 2, (unsigned)va_arg(arguments, void*), 16, 0);
            put_padded(&out, text, length, width, left, ' ');
            break;
        case 'c':
            text[0] = (char)va_arg(arguments, int);
            put_padded(&out, text, 1, width, left, ' ');
            break;
        case 's': {
            const char* s = va_arg(arguments, const char*);
            if (s == NULL) {
                s = "(null)";
            }
            put_padded(&out, s, (int)strlen(s), width, left, ' ');
            break;
        }
        case '%': put(&out, '%'); break;
        /* Stepping back lets the loop's own p++ land on the terminator again instead of passing
           it. */
        case '\0': p--; break; /* a lone % at the end */
        /* An unknown conversion is echoed without its flags and width, and takes no argument:
           "%5q" prints "%q". */
        default:
            put(&out, '%');
            put(&out, *p);
            break;
        }
    }
    flush(&out);
    return out.total;
}

int printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int count = vprintf(format, arguments);
    va_end(arguments);
    return count;
}

/* Writes directly, without the buffer; since vprintf flushes before returning, the output of mixed
   calls stays in order. */
int puts(const char* text)
{
    const size_t length = strlen(text);
    if (write(1, text, length) < 0 || write(1, "\n", 1) < 0) {
        return -1;
    }
    return (int)length + 1;
}

int putchar(int c)
{
    const char byte = (char)c;
    /* The unsigned cast keeps a written 0xFF byte, returned as 255, distinct from the failure
       value -1. */
    return write(1, &byte, 1) == 1 ? (unsigned char)byte : -1;
}
