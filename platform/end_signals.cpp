#include "platform/end_signals.h"

#include <atomic>
#include <csignal>

#include "base/run_flags.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace talvo {

namespace {

// Written by the handler, which may run on any thread of the process.
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

int wake_pipe[2] = {-1, -1};

#if defined(__unix__) || defined(__APPLE__)
void on_end_signal(int number)
{
    const int saved_errno = errno;
    int none = 0;
    first_signal.compare_exchange_strong(none, number);
    interrupt_request.store(1, std::memory_order_relaxed);
    // Left unread, so that every wait that polls the descriptor wakes, however many there are.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

bool make_wake_pipe()
{
    int ends[2];
    if (pipe(ends) != 0) {
        return false;
    }
    // Above the standard descriptors, so that a closed standard input is never this pipe.
    for (int i = 0; i < 2; i++) {
        wake_pipe[i] = fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
        close(ends[i]);
    }
    if (wake_pipe[0] < 0 || wake_pipe[1] < 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
        return false;
    }
    for (int end : wake_pipe) {
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    return true;
}
#endif

}  // namespace

void catch_end_signals()
{
#if defined(__unix__) || defined(__APPLE__)
    if (wake_pipe[0] >= 0 || !make_wake_pipe()) {
        return;
    }
    // A reader that goes away (standard output piped into `head`) makes the guest's writes fail
    // with EPIPE instead of ending the process before its run-end work.
    std::signal(SIGPIPE, SIG_IGN);
    for (int number : {SIGINT, SIGTERM}) {
        struct sigaction current = {};
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = on_end_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
#endif
}

int end_signal() { return first_signal.load(std::memory_order_relaxed); }

int end_signal_exit_code(int signal) { return 128 + signal; }

int end_signal_wake_fd() { return wake_pipe[0]; }

}  // namespace talvo
