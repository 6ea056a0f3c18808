/*
 * Runs a program as a child process and exchanges text with it through two pipes. The constructor
 * forks and leaves the parent one end to write and one non-blocking end to read. Output reaches
 * output_ only through read_available(), which both waiting methods call in short slices, so
 * output() shows nothing new between waits. An exit_code_ of -2 marks a child not yet collected,
 * and running() collects one that has ended by itself.
 */
#include "console_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace talvo {

ConsoleSession::ConsoleSession(const std::vector<std::string>& args, const std::string& work_dir, bool with_input)
    : error_path_(work_dir + "/talvo.stderr")
{
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        return;
    }
    std::vector<std::string> copies = args;
    std::string program = TALVO_EXECUTABLE;
    std::vector<char*> argv = {program.data()};
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    child_ = fork();
    if (child_ == 0) {
        // Opened before chdir, because the path already contains work_dir and a relative one would
        // no longer resolve afterwards.
        const int err = open(error_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || chdir(work_dir.c_str()) != 0) {
            _exit(127);
        }
        if (with_input) {
            dup2(in_pipe[0], 0);
        } else {
            close(0);
        }
        dup2(out_pipe[1], 1);
        dup2(err, 2);
        // If the child kept its own copy of the writing end, its standard input would never reach
        // an end.
        close(in_pipe[1]);
        close(out_pipe[0]);
        // As at a terminal: Ctrl-C reaches the program, and a closed pipe ends a writer.
        signal(SIGINT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's copy of the reading end gone, a write after the child has ended fails,
    // which type() relies on, instead of filling the pipe.
    close(in_pipe[0]);
    close(out_pipe[1]);
    input_ = in_pipe[1];
    output_fd_ = out_pipe[0];
    // read_available() reads until nothing is left; a blocking read would hang there while the
    // child is silent.
    fcntl(output_fd_, F_SETFL, fcntl(output_fd_, F_GETFL) | O_NONBLOCK);
}

ConsoleSession::~ConsoleSession()
{
    if (running()) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    if (output_fd_ >= 0) close(output_fd_);
}

void ConsoleSession::type(const std::string& text)
{
    // A write to a process that has ended fails here rather than ending the test with SIGPIPE.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    for (size_t done = 0; done < text.size();) {
        const ssize_t written = write(input_, text.data() + done, text.size() - done);
        if (written <= 0) {
            break;
        }
        done += static_cast<size_t>(written);
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

void ConsoleSession::interrupt()
{
    if (child_ > 0) {
        kill(child_, SIGINT);
    }
}

void ConsoleSession::read_available(int wait_ms)
{
    pollfd wait = {output_fd_, POLLIN, 0};
    poll(&wait, 1, wait_ms);
    char bytes[4096];
    for (ssize_t got; (got = read(output_fd_, bytes, sizeof bytes)) > 0;) {
        output_.append(bytes, static_cast<size_t>(got));
    }
}

bool ConsoleSession::wait_for_output(const std::string& text, size_t from, size_t* at, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const size_t found = output_.find(text, from);
        if (found != std::string::npos) {
            if (at != nullptr) {
                *at = found;
            }
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Taken before reading: if the child had already ended, the read that follows gets the
        // last of its output, and a text still missing will never come.
        const bool was_running = running();
        read_available(20);
        if (!was_running && output_.find(text, from) == std::string::npos) {
            return false;  // everything it printed has been read
        }
    }
}

bool ConsoleSession::running()
{
    if (child_ <= 0 || exit_code_ != -2) {
        // Once collected, the process id may belong to another process, so it is not waited for
        // again.
        return false;
    }
    int status = 0;
    if (waitpid(child_, &status, WNOHANG) == 0) {
        return true;
    }
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

int ConsoleSession::wait_for_exit(std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
            exit_code_ = -1;
            break;
        }
        read_available(20);
    }
    // Picks up what was printed between the last slice and the end.
    read_available(0);
    return exit_code_;
}

std::string ConsoleSession::errors() const
{
    std::ifstream file(error_path_, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace talvo
