// File access through POSIX calls: the standard library can neither flush a file to the disk nor
// make a temporary file beside another one.
#include "snapshot/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "snapshot/state_format.h"

namespace talvo {

namespace {

std::string host_reason() { return std::strerror(errno); }

const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

std::string directory_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new empty file beside `path`, named after it; fills `temporary` with its name.
int make_temporary(const std::string& path, std::string* temporary)
{
    std::string pattern = directory_of(path) + "/." + name_of(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
        *temporary = name.data();
    }
    return fd;
}

bool write_all(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The mode a file created with 0666 would get: mkstemp makes its file readable by its owner only.
mode_t created_file_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Only a regular file (or no file) is replaced: a rename over /dev/null or a FIFO would put the
// state in place of the device itself.
bool replaceable(const std::string& path, std::string* fault)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        *fault = std::string("it is ") + kind_of(status.st_mode) + ", not a regular file";
        return false;
    }
    return true;
}

}  // namespace

bool load_state_file(const std::string& path, Snapshot* state, std::string* fault)
{
    // Not blocking: a FIFO with no writer must be refused, not waited on.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) {
        *fault = "cannot open it (" + host_reason() + ")";
        return false;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        *fault = "cannot read it (" + host_reason() + ")";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *fault = std::string("not a regular file (") + kind_of(status.st_mode) + ")";
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) > largest_state_file()) {
        *fault = "not a Talvo state file (" + std::to_string(status.st_size) + " bytes, more than any state takes)";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *fault = "cannot read it (" + host_reason() + ")";
            return false;
        }
        if (got == 0) {
            break;  // shorter than it was a moment ago: decoded as it is, and refused as truncated
        }
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return decode_state(bytes.data(), bytes.size(), state, fault);
}

bool save_state_file(const std::string& path, const Snapshot& state, std::string* fault)
{
    return write_state_bytes(path, encode_state(state), fault);
}

bool write_state_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* fault)
{
    if (!replaceable(path, fault)) {
        return false;
    }
    std::string temporary;
    const Descriptor file(make_temporary(path, &temporary));
    if (file.fd < 0) {
        *fault = "cannot create a temporary file in " + directory_of(path) + " (" + host_reason() + ")";
        return false;
    }
    const char* step = nullptr;
    if (!write_all(file.fd, bytes.data(), bytes.size())) {
        step = "cannot write";
    } else if (::fchmod(file.fd, created_file_mode()) != 0) {
        step = "cannot set the mode of";
    } else if (::fsync(file.fd) != 0) {
        step = "cannot flush";
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        step = "cannot rename";
    }
    if (step != nullptr) {
        *fault = std::string(step) + " the temporary file " + temporary + " (" + host_reason() + ")";
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory; a file system that cannot flush a
    // directory has still renamed the file.
    const Descriptor directory(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd >= 0) {
        ::fsync(directory.fd);
    }
    return true;
}

bool check_state_destination(const std::string& path, std::string* fault)
{
    if (!replaceable(path, fault)) {
        return false;
    }
    std::string temporary;
    const Descriptor file(make_temporary(path, &temporary));
    if (file.fd < 0) {
        *fault = "cannot create a file in " + directory_of(path) + " (" + host_reason() + ")";
        return false;
    }
    ::unlink(temporary.c_str());
    return true;
}

}  // namespace talvo
