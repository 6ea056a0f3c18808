#pragma once
// The guest side of TRAPA #34 as newlib's SH port and GDB's SH simulator define it: call numbers
// (R4), errno values (R1), open flags and the layout of `struct stat`.
#include <cstdint>

namespace talvo::newlib {

// Call numbers (newlib's libc/sys/sh/sys/syscall.h).
constexpr uint32_t sys_exit = 1;
constexpr uint32_t sys_read = 3;
constexpr uint32_t sys_write = 4;
constexpr uint32_t sys_open = 5;
constexpr uint32_t sys_close = 6;
constexpr uint32_t sys_lseek = 19;
constexpr uint32_t sys_isatty = 21;
constexpr uint32_t sys_fstat = 22;
constexpr uint32_t sys_time = 23;
constexpr uint32_t sys_argc = 172;
constexpr uint32_t sys_argnlen = 173;
constexpr uint32_t sys_argn = 174;

// errno values (newlib's sys/errno.h); the host's differ above ERANGE.
constexpr uint32_t err_EPERM = 1;
constexpr uint32_t err_ENOENT = 2;
constexpr uint32_t err_EINTR = 4;
constexpr uint32_t err_EIO = 5;
constexpr uint32_t err_ENXIO = 6;
constexpr uint32_t err_EBADF = 9;
constexpr uint32_t err_EAGAIN = 11;
constexpr uint32_t err_ENOMEM = 12;
constexpr uint32_t err_EACCES = 13;
constexpr uint32_t err_EFAULT = 14;
constexpr uint32_t err_EBUSY = 16;
constexpr uint32_t err_EEXIST = 17;
constexpr uint32_t err_EXDEV = 18;
constexpr uint32_t err_ENODEV = 19;
constexpr uint32_t err_ENOTDIR = 20;
constexpr uint32_t err_EISDIR = 21;
constexpr uint32_t err_EINVAL = 22;
constexpr uint32_t err_ENFILE = 23;
constexpr uint32_t err_EMFILE = 24;
constexpr uint32_t err_ENOTTY = 25;
constexpr uint32_t err_ETXTBSY = 26;
constexpr uint32_t err_EFBIG = 27;
constexpr uint32_t err_ENOSPC = 28;
constexpr uint32_t err_ESPIPE = 29;
constexpr uint32_t err_EROFS = 30;
constexpr uint32_t err_EMLINK = 31;
constexpr uint32_t err_EPIPE = 32;
constexpr uint32_t err_ERANGE = 34;
constexpr uint32_t err_ENOSYS = 88;
constexpr uint32_t err_ENOTEMPTY = 90;
constexpr uint32_t err_ENAMETOOLONG = 91;
constexpr uint32_t err_ELOOP = 92;
constexpr uint32_t err_EOVERFLOW = 139;

// Open flags (newlib's sys/_default_fcntl.h).
constexpr uint32_t flag_O_ACCMODE = 0x0003;
constexpr uint32_t flag_O_RDONLY = 0x0000;
constexpr uint32_t flag_O_WRONLY = 0x0001;
constexpr uint32_t flag_O_RDWR = 0x0002;
constexpr uint32_t flag_O_APPEND = 0x0008;
constexpr uint32_t flag_O_CREAT = 0x0200;
constexpr uint32_t flag_O_TRUNC = 0x0400;
constexpr uint32_t flag_O_EXCL = 0x0800;
constexpr uint32_t flag_O_SYNC = 0x2000;
constexpr uint32_t flag_O_NONBLOCK = 0x4000;
constexpr uint32_t flag_O_NOCTTY = 0x8000;
constexpr uint32_t flag_O_BINARY = 0x10000;
constexpr uint32_t flag_O_TEXT = 0x20000;
constexpr uint32_t flag_O_CLOEXEC = 0x40000;
constexpr uint32_t flag_O_NOFOLLOW = 0x100000;
constexpr uint32_t flag_O_DIRECTORY = 0x200000;
constexpr uint32_t flag_O_KNOWN = flag_O_ACCMODE | flag_O_APPEND | flag_O_CREAT | flag_O_TRUNC | flag_O_EXCL | flag_O_SYNC | flag_O_NONBLOCK | flag_O_NOCTTY |
                             flag_O_BINARY | flag_O_TEXT | flag_O_CLOEXEC | flag_O_NOFOLLOW | flag_O_DIRECTORY;

// newlib's `struct stat` for SH with a 32-bit time_t and off_t, as GDB's SH simulator fills it:
// byte offsets of its fields (st_dev, st_ino, st_mode, st_nlink, st_uid, st_gid, st_rdev,
// st_size, st_atime, st_mtime, st_ctime, st_blksize, st_blocks), little-endian, 60 bytes in all (the spare words are written as 0).
namespace stat_layout {
constexpr uint32_t device = 0;  // 16 bits
constexpr uint32_t inode = 2;      // 16 bits
constexpr uint32_t mode = 4;     // 32 bits
constexpr uint32_t links = 8;    // 16 bits
constexpr uint32_t uid = 10;     // 16 bits
constexpr uint32_t gid = 12;     // 16 bits
constexpr uint32_t rdev = 14;    // 16 bits
constexpr uint32_t file_size = 16;    // 32 bits
constexpr uint32_t access_time = 20;   // 32 bits, then a spare word
constexpr uint32_t modify_time = 28;   // 32 bits, then a spare word
constexpr uint32_t change_time = 36;   // 32 bits, then a spare word
constexpr uint32_t block_size = 44; // 32 bits
constexpr uint32_t blocks = 48;  // 32 bits, then two spare words
constexpr uint32_t size = 60;  // the whole record
}  // namespace stat_layout

}  // namespace talvo::newlib
