// Linux: the running executable is /proc/self/exe; execv keeps the process.
#include "platform/hand_over.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvo {

// Finds the directory by asking the kernel for the link's target, then swaps the file name for
// `name`.
std::string executable_beside_this_one(const char* name, std::string* error)
{
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    // readlink cuts a long target short without an error, so a completely filled buffer counts as
    // too long.
    if (length <= 0 || static_cast<size_t>(length) >= self.size()) {
        *error = std::string("cannot find this executable's directory (/proc/self/exe: ") +
                 (length < 0 ? std::strerror(errno) : "path too long") + ")";
        return "";
    }
    self.resize(static_cast<size_t>(length));
    // Keeps everything up to and including the last slash: "/opt/bin/talvo" leaves "/opt/bin/"
    // before `name`.
    return self.substr(0, self.rfind('/') + 1) + name;
}

std::string hand_over_to(const std::string& path, char* const* argv)
{
    ::execv(path.c_str(), argv);
    // execv returns only on failure, so errno holds its reason here.
    return std::strerror(errno);
}

}  // namespace talvo
