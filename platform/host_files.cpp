/*
 * Opens, reads, writes, seeks and queries host files for the guest, with guest paths confined
 * beneath a directory descriptor that the caller supplies. An open turns the request into host
 * flags, then goes to the kernel's openat2 or, where that call is absent, to a walk that opens one
 * name at a time. A failed HostResult carries -1 and the errno value, taken before a later call
 * can change it. No state is kept here between calls.
 */
#include "platform/host_files.h"

#include "platform/end_signals.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/openat2.h>
#endif

namespace talvo {

namespace {

HostResult failed(int error) { return HostResult{-1, error}; }
// Wrap the system call directly: errno is read here, so a call in between could replace it. 0
// counts as success, which is how end of file leaves host_read.
HostResult from_call(int64_t value) { return value < 0 ? failed(errno) : HostResult{value, 0}; }

int host_flags(const HostOpenRequest& request)
{
    // O_CLOEXEC keeps the descriptor from programs started by exec; O_NOCTTY keeps an opened
    // terminal from becoming the controlling terminal.
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (request.access) {
    case HostOpenRequest::Access::read: flags |= O_RDONLY; break;
    case HostOpenRequest::Access::write: flags |= O_WRONLY; break;
    case HostOpenRequest::Access::read_write: flags |= O_RDWR; break;
    }
    flags |= request.append ? O_APPEND : 0;
    flags |= request.create ? O_CREAT : 0;
    flags |= request.truncate ? O_TRUNC : 0;
    flags |= request.exclusive ? O_EXCL : 0;
    flags |= request.sync ? O_SYNC : 0;
    flags |= request.nonblocking ? O_NONBLOCK : 0;
    flags |= request.no_follow ? O_NOFOLLOW : 0;
    flags |= request.directory ? O_DIRECTORY : 0;
    return flags;
}

// Where the kernel has no openat2: the path is walked one name at a time, each directory opened
// without following a link, so nothing can lead out; this refuses links even where they stay
// inside, and ".." everywhere. A link at the end gives ELOOP, one on the way ENOTDIR.
HostResult open_by_walking(int directory, std::string_view path, int flags, mode_t mode)
{
    if (path.empty()) {
        return failed(ENOENT);
    }
    if (path.front() == '/') {
        return failed(EXDEV);
    }
    int at = directory;
    // `at` is the directory reached so far. The descriptor passed in stays open, as it belongs to
    // the caller.
    const auto close_walk = [&] {
        if (at != directory) {
            ::close(at);
        }
    };
    for (;;) {
        // "a//b" takes three passes: "a" is opened and "/b" is left, the empty name is skipped,
        // then "b" has no slash and is opened with the requested flags.
        const size_t slash = path.find('/');
        const std::string name(path.substr(0, slash));
        if (name == "..") {
            close_walk();
            return failed(EXDEV);
        }
        if (slash == std::string_view::npos) {
            const int fd = ::openat(at, name.c_str(), flags | O_NOFOLLOW, mode);
            // Closing may change errno, so the reason is kept first.
            const int error = errno;
            close_walk();
            return fd < 0 ? failed(error) : HostResult{fd, 0};
        }
        path.remove_prefix(slash + 1);
        if (name.empty() || name == ".") {
            continue;
        }
        // Directories on the way are opened for reading whatever the request asks; flags such as
        // O_CREAT and O_TRUNC reach only the last name.
        const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close_walk();
        if (next < 0) {
            return failed(error);
        }
        at = next;
        if (path.empty()) {
            // "dir/": the directory itself.
            return open_by_walking(at, ".", flags, mode);
        }
    }
}

}  // namespace

// The directory itself may be named through a symbolic link; confinement starts beneath it.
// `reason` is written only on failure.
int open_host_directory(const std::string& path, std::string* reason)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
    }
    return fd;
}

HostResult open_beneath(int directory, const char* path, const HostOpenRequest& request)
{
    const int flags = host_flags(request);
    // openat2 rejects a nonzero mode when nothing is to be created, hence the 0. The mask keeps
    // the permission bits only: 04755 becomes 0755.
    const mode_t mode = request.create ? static_cast<mode_t>(request.mode & 0777) : 0;
#if defined(__linux__) && defined(SYS_openat2)
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = mode;
    // RESOLVE_BENEATH still follows links and ".." that stay inside; RESOLVE_NO_MAGICLINKS also
    // refuses the /proc links that jump straight to an open object.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, directory, path, &how, sizeof how);
    // Only ENOSYS falls through to the walk. Any other error is the final answer, so a refused
    // path is not retried under different rules.
    if (fd >= 0 || errno != ENOSYS) {
        return from_call(fd);
    }
#endif
    return open_by_walking(directory, path, flags, mode);
}

HostResult open_beneath_by_walking(int directory, const char* path, const HostOpenRequest& request)
{
    const mode_t mode = request.create ? static_cast<mode_t>(request.mode & 0777) : 0;
    return open_by_walking(directory, path, host_flags(request), mode);
}

// A read that would wait (a terminal, a pipe) waits for the end signals too: Ctrl-C or SIGTERM
// gives EINTR, and the run ends at its next block.
HostResult host_read(int descriptor, void* into, size_t bytes)
{
    const int wake = end_signal_wake_fd();
    if (wake >= 0) {
        pollfd waits[2] = {{descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
        // An interrupted poll is repeated. After any other failure the read below gives the
        // result.
        while (poll(waits, 2, -1) < 0) {
            if (errno != EINTR) {
                break;
            }
        }
        // Checked before reading, so an end signal wins over input that is ready too, and that
        // input stays unread.
        if ((waits[1].revents & POLLIN) != 0) {
            return failed(EINTR);
        }
    }
    return from_call(::read(descriptor, into, bytes));
}

HostResult host_write(int descriptor, const void* from, size_t bytes)
{
    size_t written = 0;
    // write may take fewer bytes than offered: if 4 of 10 are taken, the next call offers 6 from
    // offset 4. Zero bytes make no call and give 0.
    while (written < bytes) {
        const ssize_t count = ::write(descriptor, static_cast<const char*>(from) + written, bytes - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // An error after some bytes gives the count so far and drops its errno. A count of 0 ends
        // the loop too, since retrying might never finish; with nothing written it becomes EIO.
        if (count <= 0) {
            return written > 0 ? HostResult{static_cast<int64_t>(written), 0} : failed(count < 0 ? errno : EIO);
        }
        written += static_cast<size_t>(count);
    }
    return HostResult{static_cast<int64_t>(written), 0};
}

HostResult host_seek(int descriptor, int64_t offset, int whence)
{
    const int host_whence = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
    if (host_whence < 0) {
        return failed(EINVAL);
    }
    return from_call(::lseek(descriptor, static_cast<off_t>(offset), host_whence));
}

HostResult host_close(int descriptor) { return from_call(::close(descriptor)); }

HostResult host_status(int descriptor, HostFileStatus* status)
{
    struct stat host {};
    // `*status` is filled only after fstat succeeds, so a failure leaves it as it was.
    if (::fstat(descriptor, &host) != 0) {
        return failed(errno);
    }
    *status = HostFileStatus{static_cast<uint64_t>(host.st_dev),    static_cast<uint64_t>(host.st_ino),
                             static_cast<uint64_t>(host.st_rdev),   static_cast<uint64_t>(host.st_size),
                             static_cast<uint64_t>(host.st_blksize), static_cast<uint64_t>(host.st_blocks),
                             static_cast<uint32_t>(host.st_mode),   static_cast<uint32_t>(host.st_nlink),
                             static_cast<uint32_t>(host.st_uid),    static_cast<uint32_t>(host.st_gid),
                             static_cast<int64_t>(host.st_atime),   static_cast<int64_t>(host.st_mtime),
                             static_cast<int64_t>(host.st_ctime)};
    return HostResult{0, 0};
}

bool host_is_terminal(int descriptor) { return ::isatty(descriptor) == 1; }

}  // namespace talvo
