/* The guest's calls to the host: TRAPA #34 as newlib's SH port makes them (R4 the call, R5-R7
   its arguments, R0 the result, R1 errno), served by Talvo when it runs with --semihosting.
   Without it, the start code's trap handler answers every call with -1 and errno ENOSYS, so a
   program runs the same with and without the option: output goes nowhere, and exit() ends the
   run as the end of main does (an illegal instruction after the result area is marked done). */
#ifndef TALVO_HOST_H
#define TALVO_HOST_H

#include <stdarg.h>
#include <stddef.h>

/* Call numbers (newlib's libc/sys/sh/sys/syscall.h). */
#define TALVO_SYS_exit 1
#define TALVO_SYS_read 3
#define TALVO_SYS_write 4
#define TALVO_SYS_open 5
#define TALVO_SYS_close 6
#define TALVO_SYS_lseek 19
#define TALVO_SYS_isatty 21
#define TALVO_SYS_fstat 22
#define TALVO_SYS_time 23
#define TALVO_SYS_argc 172
#define TALVO_SYS_argnlen 173
#define TALVO_SYS_argn 174

/* Open flags and a few errno values, in newlib's numbering. */
#define TALVO_O_RDONLY 0x0000
#define TALVO_O_WRONLY 0x0001
#define TALVO_O_RDWR 0x0002
#define TALVO_O_APPEND 0x0008
#define TALVO_O_CREAT 0x0200
#define TALVO_O_TRUNC 0x0400
#define TALVO_O_EXCL 0x0800
#define TALVO_ENOENT 2
#define TALVO_EBADF 9
#define TALVO_EACCES 13
#define TALVO_EFAULT 14
#define TALVO_EXDEV 18
#define TALVO_EINVAL 22
#define TALVO_ENOSYS 88
#define TALVO_ELOOP 92

/* SYS_fstat fills this (newlib's struct stat for SH with 32-bit times), 60 bytes. */
struct talvo_stat {
    short st_dev;
    unsigned short st_ino;
    unsigned int st_mode;
    unsigned short st_nlink;
    unsigned short st_uid;
    unsigned short st_gid;
    short st_rdev;
    long st_size;
    long st_atime_seconds, st_spare1;
    long st_mtime_seconds, st_spare2;
    long st_ctime_seconds, st_spare3;
    long st_blksize;
    long st_blocks;
    long st_spare4[2];
};

/* The call itself: R0's value; R1 (errno) goes to talvo_errno when it is not 0. */
int talvo_host_call(int call, int a, int b, int c);
extern int talvo_errno;

/* Whether the last call was served (not answered ENOSYS by the start code's handler). */
int talvo_host_present(void);

int write(int fd, const void* bytes, size_t count);
int read(int fd, void* bytes, size_t count);
int open(const char* path, int flags, int mode);
int close(int fd);
long lseek(int fd, long offset, int whence);
int fstat(int fd, struct talvo_stat* status);
int isatty(int fd);
long time(long* seconds);
/* The guest's arguments: the boot file, then what follows `--` on Talvo's command line. */
int talvo_argc(void);
int talvo_argnlen(int index);
int talvo_argn(int index, char* into);

/* Marks the result area done with the code, writes what the program wrote there to standard
   output, and ends the run with the code (Talvo exits with code & 0xFF). */
void exit(int code) __attribute__((noreturn));

/* printf's conversions: %d %i %u %x %X %o %c %s %p %%, with the flags '-' and '0', a width, and
   the lengths h, l, ll and z. */
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list arguments);
int puts(const char* text);
int putchar(int c);

#endif
