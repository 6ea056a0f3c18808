#pragma once
// The guest's calls to the host: TRAPA #34 as newlib's SH port and GDB's SH simulator serve it.
// R4 holds the call, R5-R7 its arguments; the result goes to R0 and the errno value to R1 (0 on
// success). Every pointer and length is checked against guest memory: a range that is not
// storage gives EFAULT. Files are opened only beneath the root directory; without one, opening
// fails with EACCES.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace talvo {

struct HostCallSetup {
    // What SYS_argc and SYS_argn give: the boot file, then the arguments after `--`.
    std::vector<std::string> arguments;
    // The directory guest files are opened beneath (already open, owned by the HostCalls from
    // now on); -1: none.
    int root_directory = -1;
    // The host descriptors behind the guest's descriptors 0, 1 and 2.
    std::array<int, 3> standard = {0, 1, 2};
};

class HostCalls {
public:
    explicit HostCalls(HostCallSetup setup);
    ~HostCalls();
    HostCalls(const HostCalls&) = delete;
    HostCalls& operator=(const HostCalls&) = delete;

    // Serves the call in the CPU's registers, as TRAPA #34 does. SYS_exit asks the run to end
    // (request_guest_exit) with the guest's status.
    void serve();

    // Argument 0, once the boot file is known (the Loader dialog chose it).
    void name_boot_file(const std::string& path);

    // The guest's descriptors 3 and up that are open.
    static constexpr int MAX_OPEN_FILES = 64;

private:
    struct Answer {
        uint32_t value;
        uint32_t error;
    };
    Answer call(uint32_t number, uint32_t a, uint32_t b, uint32_t c);
    Answer read(uint32_t fd, uint32_t buffer, uint32_t length);
    Answer write(uint32_t fd, uint32_t buffer, uint32_t length);
    Answer open(uint32_t path, uint32_t flags, uint32_t mode);
    Answer close(uint32_t fd);
    Answer seek(uint32_t fd, uint32_t offset, uint32_t whence);
    Answer status(uint32_t fd, uint32_t buffer);
    Answer is_terminal(uint32_t fd);
    Answer argument_length(uint32_t index);
    Answer argument(uint32_t index, uint32_t buffer);
    // The host descriptor of an opened guest file (3 and up), or -1.
    int file(uint32_t fd) const;
    // The host descriptor for a guest descriptor in any call: a standard stream or a file.
    int descriptor(uint32_t fd) const;

    HostCallSetup setup_;
    std::array<int, MAX_OPEN_FILES> files_;
};

// Serves one call with `calls` on the CPU's registers and guest memory, as TRAPA #34 does: the
// entry for tests and fuzzers, which set R4-R7 and guest memory themselves (after memory_init),
// point the standard streams at descriptors of their own (/dev/null, a pipe) and give a root of
// their own or none. An exit call sets stop_flag and the exit request (clear_guest_exit).
void serve_host_call(HostCalls& calls);

// From now on TRAPA #34 is served by `calls` (the shell does this for --semihosting); other
// TRAPA numbers trap as before. Null takes the handler away again.
void install_host_calls(HostCalls* calls);

}  // namespace talvo
