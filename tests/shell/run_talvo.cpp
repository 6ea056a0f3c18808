/*
 * Starts an executable as a child process, captures what it prints and polls until it ends or a
 * time limit kills it. The child's standard output and error go to talvo.stdout and talvo.stderr
 * in the work directory, so a second run there overwrites those of the first. The plain runners
 * share run_talvo_program, which feeds input from a file; run_signalled feeds it through a pipe,
 * waits until the child is ready and then sends it signals.
 */
#include "run_talvo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace talvo {

namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

TalvoRun run_talvo(const std::vector<std::string>& args, const std::string& work_dir)
{
    return run_talvo_program(TALVO_EXECUTABLE, args, work_dir);
}

TalvoRun run_talvo_with_input(const std::vector<std::string>& args, const std::string& work_dir,
                              const std::string& input)
{
    return run_talvo_program(TALVO_EXECUTABLE, args, work_dir, input);
}

TalvoRun run_talvo_program(const std::string& executable, const std::vector<std::string>& args, const std::string& work_dir,
                           const std::string& input)
{
    const std::string out_path = work_dir + "/talvo.stdout";
    const std::string err_path = work_dir + "/talvo.stderr";
    const std::string in_path = work_dir + "/talvo.stdin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child opens it.
    std::ofstream(in_path, std::ios::binary) << input;
    std::vector<char*> argv;
    std::string program = executable;
    argv.push_back(program.data());
    // execv takes pointers to writable characters, hence the copies. argv points into them, so
    // neither the vector nor its strings may change before the fork.
    std::vector<std::string> copies = args;
    for (auto& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // Opened before chdir, so that a relative work_dir still leads to the files.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open(in_path.c_str(), O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(work_dir.c_str()) != 0) {
            // _exit skips the exit handlers and stream buffers the child inherited from the test
            // process. The caller sees a failed start as exit code 127.
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return TalvoRun{-1, slurp(out_path), slurp(err_path) + "\n[killed: still running after 5 minutes]"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return TalvoRun{code, slurp(out_path), slurp(err_path)};
}

namespace {

// The signals the process catches, from /proc: bit N-1 of SigCgt for signal N.
uint64_t caught_signals(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return 0;
}

// SIGINT is 2 and SIGTERM is 15, so a process that catches just these two has the mask 0x4002:
// bits 1 and 14.
bool catches(uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

}  // namespace

SignalledResult run_signalled(const SignalledRun& request, const std::string& work_dir)
{
    const std::string out_path = work_dir + "/talvo.stdout";
    const std::string err_path = work_dir + "/talvo.stderr";
    std::vector<std::string> copies = request.args;
    std::string program = request.executable;
    std::vector<char*> argv = {program.data()};
    for (auto& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int input[2];
    if (pipe(input) != 0) {
        return {};
    }

    const pid_t child = fork();
    if (child == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(work_dir.c_str()) != 0) {
            _exit(127);
        }
        dup2(input[0], 0);
        close(input[0]);
        // If the child kept its own copy of the write end, its standard input could never reach
        // the end.
        close(input[1]);
        dup2(out, 1);
        dup2(err, 2);
        // An ignored signal stays ignored across execv, so both are set here whatever the test
        // process itself inherited.
        signal(SIGINT, request.sigint_ignored ? SIG_IGN : SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(input[0]);
    if (!request.input.empty()) {
        [[maybe_unused]] const ssize_t written = write(input[1], request.input.data(), request.input.size());
    }

    SignalledResult result;
    int status = 0;
    bool ended = false;
    const auto ready_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < ready_deadline) {
        const uint64_t mask = caught_signals(child);
        const bool handlers = catches(mask, SIGTERM) && (request.sigint_ignored || catches(mask, SIGINT));
        if (handlers && (request.ready_text.empty() || slurp(out_path).find(request.ready_text) != std::string::npos ||
                         slurp(err_path).find(request.ready_text) != std::string::npos)) {
            result.ready = true;
            break;
        }
        // Reaps a child that ended before it was ready; ended then keeps the loop below from
        // waiting for it a second time.
        ended = waitpid(child, &status, WNOHANG) == child;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (result.ready) {
        if (request.on_ready) {
            request.on_ready(slurp(err_path));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(request.settle_ms));
        for (int signal_number : request.signals) {
            // Checked before each signal, because a reaped child's process number may be given to
            // another process and must not be signalled.
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            kill(child, signal_number);
            result.signals_sent++;
            std::this_thread::sleep_for(std::chrono::milliseconds(request.pause_ms));
        }
    }
    // A child that never got ready also comes here: it gets 60 more seconds, then SIGKILL, which
    // makes ended_by_signal true.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ended = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Closed only once the child is gone: an earlier close would give it the end of input, which
    // the console debugger takes as the X command.
    close(input[1]);
    result.ended_by_signal = WIFSIGNALED(status);
    result.run = TalvoRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out_path), slurp(err_path)};
    return result;
}

}  // namespace talvo
