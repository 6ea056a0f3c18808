#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace talvo {

namespace {

std::string host_reason(int error) { return std::strerror(error); }

// The file the name finally stands for: a symbolic link is replaced by what it points at, so
// that the rename lands there rather than over the link.
std::string resolved(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        const std::filesystem::path target = std::filesystem::canonical(path, error);
        if (!error) {
            return target.string();
        }
    }
    return path;
}

// Whether the name stands for something that is written in place: a device or a pipe (which
// cannot be renamed over), or a dangling link.
bool written_in_place(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
    }
    struct stat link {};
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

// A new, empty file beside `target` with a name of its own; empty (and errno set) when none can
// be made.
std::string create_temporary_beside(const std::string& target)
{
    static std::atomic<unsigned> serial{0};
    const std::filesystem::path path(target);
    const std::filesystem::path directory = path.parent_path();
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name(1, '.');
        name.append(path.filename().string()).append(".talvo-").append(std::to_string(::getpid()));
        name.append(1, '-').append(std::to_string(serial++)).append(".tmp");
        const std::string candidate = (directory / name).string();
        const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            ::close(descriptor);
            return candidate;
        }
        if (errno != EEXIST) {
            return "";
        }
    }
    return "";
}

}  // namespace

OutputFile::OutputFile(std::string path) : target_(resolved(path)) {}

OutputFile::~OutputFile()
{
    if (temporary_) {
        std::remove(write_path_.c_str());
    }
}

bool OutputFile::can_write(const std::string& path, std::string* reason)
{
    const std::string target = resolved(path);
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            *reason = host_reason(EISDIR);
            return false;
        }
        if (::access(target.c_str(), W_OK) != 0) {
            *reason = host_reason(errno);
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            return true;
        }
    } else if (written_in_place(target)) {
        return true;
    }
    const std::string temporary = create_temporary_beside(target);
    if (temporary.empty()) {
        *reason = host_reason(errno);
        return false;
    }
    std::remove(temporary.c_str());
    return true;
}

bool OutputFile::open(std::string* reason)
{
    if (written_in_place(target_)) {
        write_path_ = target_;
        return true;
    }
    write_path_ = create_temporary_beside(target_);
    if (write_path_.empty()) {
        *reason = host_reason(errno);
        return false;
    }
    temporary_ = true;
    return true;
}

bool OutputFile::commit(std::string* reason)
{
    if (!temporary_) {
        return true;
    }
    if (std::rename(write_path_.c_str(), target_.c_str()) != 0) {
        *reason = host_reason(errno);
        return false;
    }
    temporary_ = false;
    return true;
}

}  // namespace talvo
