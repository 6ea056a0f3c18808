#pragma once
// The host's files as the guest's calls reach them: a directory that every path is opened
// beneath, and the few operations on an open file. Results carry the host's errno values; the
// caller translates them for the guest.
#include <cstddef>
#include <cstdint>
#include <string>

namespace talvo {

// A count or descriptor, or -1 with the host's errno value in `error`.
struct HostResult {
    int64_t value;
    int error;
};

// How a guest asks for a file to be opened, in the host's terms but without its flag values.
struct HostOpenRequest {
    enum class Access { read, write, read_write } access = Access::read;
    bool append = false;
    bool create = false;
    bool truncate = false;
    bool exclusive = false;
    bool sync = false;
    bool nonblocking = false;
    bool no_follow = false;
    bool directory = false;
    uint32_t mode = 0;  // permission bits for a created file
};

// What the guest is told of an open file.
struct HostFileStatus {
    uint64_t device, inode, rdev, size, block_size, blocks;
    uint32_t mode;  // file type and permission bits, in the POSIX encoding
    uint32_t links, uid, gid;
    int64_t access_time, modify_time, change_time;  // seconds
};

// Opens a directory for open_beneath; -1 with the host's reason in `reason` when it cannot.
int open_host_directory(const std::string& path, std::string* reason);
// Opens `path` beneath the directory: a path that would leave it (by "..", an absolute path or a
// symbolic link pointing out) fails, with EXDEV or ELOOP. The descriptor is closed on exec.
HostResult open_beneath(int directory, const char* path, const HostOpenRequest& request);
// What open_beneath does where the kernel has no openat2 (also for tests): the path is walked one
// name at a time without following links, so it refuses "..", absolute paths and every link.
HostResult open_beneath_by_walking(int directory, const char* path, const HostOpenRequest& request);

HostResult host_read(int descriptor, void* into, size_t bytes);
// Writes all of `bytes` unless an error stops it; the count written, or -1 when nothing was.
HostResult host_write(int descriptor, const void* from, size_t bytes);
// whence: 0 from the start, 1 from the current offset, 2 from the end.
HostResult host_seek(int descriptor, int64_t offset, int whence);
HostResult host_close(int descriptor);
HostResult host_status(int descriptor, HostFileStatus* status);
bool host_is_terminal(int descriptor);

}  // namespace talvo
