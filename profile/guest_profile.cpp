// One run's profile and its file.
#include "profile/guest_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "profile/callgrind_file.h"
#include "translator/profiling.h"

namespace talvo {

namespace {

// "out/run.prof" gives "out", "run.prof" gives "." and "/run.prof" gives "/", where cutting at the
// slash would leave an empty string.
std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes fault only when it returns false. A missing directory also reports ENOENT and passes
// here; creating the temporary file in it then fails.
bool regular_or_absent(const std::string& path, std::string* fault)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        *fault = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *fault = S_ISDIR(status.st_mode) ? "it is a directory" : "it is not a regular file";
        return false;
    }
    return true;
}

// A file of its own beside path; -1 with errno set when none can be made.
int make_temporary(const std::string& path, std::string* temporary)
{
    // In the destination's own directory because rename cannot move a file to another file system.
    // mkstemp writes the final name over the X's in place.
    std::string name = directory_of(path) + "/.talvo-profile-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
        *temporary = name;
    }
    return fd;
}

}  // namespace

// Tries what save will need by making a temporary file and removing it again; path itself is not
// touched.
bool check_profile_destination(const std::string& path, std::string* fault)
{
    if (!regular_or_absent(path, fault)) {
        return false;
    }
    std::string temporary;
    const int fd = make_temporary(path, &temporary);
    if (fd < 0) {
        *fault = "cannot create a file in " + directory_of(path) + " (" + std::strerror(errno) + ")";
        return false;
    }
    ::close(fd);
    ::unlink(temporary.c_str());
    return true;
}

GuestProfile::GuestProfile() = default;

// The observer set by start points into this object, so it must be detached before calls_ is
// destroyed.
GuestProfile::~GuestProfile() { stop(); }

bool GuestProfile::start(const std::string& program, bool elf, uint32_t entry, std::string* error)
{
    program_ = program;
    entry_ = entry;
    symbols_.reset();
    if (elf) {
        auto symbols = std::make_unique<ProgramSymbols>();
        std::string fault;
        // A failed load returns before profiling and the observer are switched on, so there is
        // nothing to undo.
        if (!symbols->load(program, &fault)) {
            *error = program + ": " + fault;
            return false;
        }
        symbols_ = std::move(symbols);
    }
    set_profiling(true);
    set_call_observer(&calls_);
    started_ = true;
    reset();
    return true;
}

void GuestProfile::stop()
{
    // An object that was never started leaves the global observer and profiling switch alone, and
    // a second stop does nothing.
    if (started_) {
        set_call_observer(nullptr);
        set_profiling(false);
        started_ = false;
    }
}

// Costs and call edges are cleared together so that both cover the same stretch of the run.
void GuestProfile::reset()
{
    clear_instruction_costs();
    calls_.restart();
}

uint64_t GuestProfile::total() const
{
    uint64_t sum = 0;
    for (const auto& [address, cost] : instruction_costs()) {
        sum += cost;
    }
    return sum;
}

// The costs and symbols are only borrowed for this call; the edges are a copy in which open calls
// count as returned now.
std::string GuestProfile::callgrind() const
{
    ProfileContents contents;
    contents.costs = &instruction_costs();
    contents.edges = calls_.edges_now();
    contents.symbols = symbols_.get();
    contents.entry = entry_;
    contents.object = program_.empty() ? "guest" : program_;
    contents.command = "talvo " + program_;
    return callgrind_text(contents);
}

// The text goes to a temporary file that replaces path only once complete, so a failed save leaves
// an earlier profile as it was.
bool GuestProfile::save(const std::string& path, std::string* fault) const
{
    if (!regular_or_absent(path, fault)) {
        return false;
    }
    const std::string text = callgrind();
    std::string temporary;
    const int fd = make_temporary(path, &temporary);
    if (fd < 0) {
        *fault = "cannot create a file in " + directory_of(path) + " (" + std::strerror(errno) + ")";
        return false;
    }
    size_t written = 0;
    // One write may take only part: if 4096 of 10000 bytes go out, the next starts at 4096 with
    // 5904 left. An interrupted write is repeated from the same place.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 sets no errno, so it is reported as a full disk instead of being
        // retried forever.
        if (n <= 0) {
            *fault = std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        written += static_cast<size_t>(n);
    }
    // mkstemp makes it 0600; a profile is as readable as any file the user makes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // close can still report a failed write, so it is checked first and the rename is skipped if
    // it fails.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        *fault = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace talvo
