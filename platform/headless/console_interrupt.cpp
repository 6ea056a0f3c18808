#include "platform/headless/console_interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>

#include "platform/end_signals.h"

namespace talvo {

namespace {

// Set by the handler, which may run on any thread of the process.
std::atomic<bool> interrupt_waiting{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The handler writes a byte here, so that a wait for input wakes up even when the Ctrl-C comes
// just before the wait begins.
int wake_pipe[2] = {-1, -1};

void on_interrupt(int)
{
    const int saved_errno = errno;
    interrupt_waiting = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

void drain_wake_pipe()
{
    char bytes[64];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

// The bytes read from each descriptor beyond the lines handed out so far (only standard input
// is read in practice).
struct LineBuffer {
    int fd = -1;
    std::string bytes;
    bool at_end = false;
};

LineBuffer buffer;

}  // namespace

void catch_console_interrupts()
{
    if (wake_pipe[0] >= 0) {
        return;
    }
    // A SIGINT ignored by whoever started Talvo (a shell's background job) stays ignored.
    struct sigaction current = {};
    if (sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
        return;
    }
    int ends[2];
    if (pipe(ends) != 0) {
        return;  // Ctrl-C keeps ending the process, as it does without the console
    }
    // Above the standard descriptors: with standard input closed, the pipe would otherwise
    // become descriptor 0 and be read as the console's input.
    for (int i = 0; i < 2; i++) {
        wake_pipe[i] = fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
        close(ends[i]);
    }
    if (wake_pipe[0] < 0 || wake_pipe[1] < 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
        return;
    }
    for (int end : wake_pipe) {
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool take_console_interrupt()
{
    if (!interrupt_waiting.exchange(false)) {
        return false;
    }
    drain_wake_pipe();
    return true;
}

bool read_console_line(int fd, std::string* line)
{
    if (buffer.fd != fd) {
        buffer = LineBuffer{fd, {}, false};
    }
    for (;;) {
        const size_t end = buffer.bytes.find('\n');
        if (end != std::string::npos) {
            line->assign(buffer.bytes, 0, end);
            buffer.bytes.erase(0, end + 1);
            return true;
        }
        if (buffer.at_end) {
            if (buffer.bytes.empty()) {
                return false;
            }
            line->swap(buffer.bytes);
            buffer.bytes.clear();
            return true;
        }
        if (interrupt_waiting || end_signal() != 0) {
            return false;
        }
        // The end signals' descriptor last: unused (-1) entries are skipped by poll.
        pollfd waits[3] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}, {end_signal_wake_fd(), POLLIN, 0}};
        const int count = 3;
        if (poll(waits, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            buffer.at_end = true;
            continue;
        }
        if (waits[2].revents != 0) {
            continue;  // an end signal: looked at above
        }
        if (waits[1].fd >= 0 && (waits[1].revents & POLLIN) != 0) {
            if (interrupt_waiting) {
                return false;
            }
            drain_wake_pipe();  // a Ctrl-C already taken while its byte was on the way
        }
        if (waits[0].revents == 0) {
            continue;
        }
        char bytes[4096];
        const ssize_t got = read(fd, bytes, sizeof bytes);
        if (got > 0) {
            buffer.bytes.append(bytes, static_cast<size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            buffer.at_end = true;
        }
    }
}

}  // namespace talvo
