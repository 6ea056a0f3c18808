/*
 * Starts a program with a modified copy of this process's environment and gathers its output
 * through one pipe. The argument and environment lists are built first, then the child is spawned,
 * and a polling loop reads until the pipe closes or kills the child at the deadline. The child is
 * reaped only after that loop, and its status fills the result. If the pipe or the spawn fails,
 * the result keeps its defaults and output holds the reason.
 */
#include "qt/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

// The environment is a global of the C library, outside our namespace.
extern char** environ;

namespace talvo {

ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, int limit_seconds)
{
    ChildResult result;
    int pipe_ends[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes on
    // standard output and error stay open.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        result.output = "pipe failed";
        return result;
    }
    // Without '=', find returns npos and substr yields the whole entry, so a bare name matches as
    // well.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env_strings;
    for (char** entry = environ; *entry != nullptr; entry++) {
        const std::string name = name_of(*entry);
        bool changed = false;
        for (const std::string& change : environment) {
            changed = changed || name_of(change) == name;
        }
        if (!changed) {
            env_strings.emplace_back(*entry);
        }
    }
    for (const std::string& change : environment) {
        if (change.find('=') != std::string::npos) {
            env_strings.push_back(change);
        }
    }
    // The pointers refer into env_strings, which must not change from here until the spawn.
    std::vector<char*> env_pointers;
    for (std::string& entry : env_strings) {
        env_pointers.push_back(entry.data());
    }
    env_pointers.push_back(nullptr);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv_pointers;
    for (std::string& arg : argv_strings) {
        argv_pointers.push_back(arg.data());
    }
    argv_pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    pid_t child = 0;
    // posix_spawn returns the error number itself, hence strerror(spawned) below. It takes program
    // as a path and does not search PATH.
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never report the end of the output.
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        result.output = "cannot start " + program + ": " + std::strerror(spawned);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
    bool killed = false;
    char buffer[4096];
    for (;;) {
        pollfd waiting{pipe_ends[0], POLLIN, 0};
        // The 200 ms timeout lets the loop check the deadline while the child is silent.
        const int ready = poll(&waiting, 1, 200);
        if (ready > 0) {
            const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
            if (count <= 0) {
                break;  // every writer has gone: the child and whatever it started
            }
            result.output.append(buffer, static_cast<size_t>(count));
        } else if (!killed && std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // The loop goes on after the kill to collect output still in the pipe, and the flag
            // prevents a second kill.
            killed = true;
            result.output += "\n[killed after the time limit]\n";
        }
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exited = !killed && WIFEXITED(status);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace talvo
