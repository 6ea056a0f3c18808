/*
 * Runs a program as a child process with its three standard streams redirected to files in the
 * work directory, then collects the exit code and both outputs. The wrappers for the talvo
 * executable end in the same function. Using files instead of pipes means that the child cannot
 * block on a full pipe while the parent only polls for its end.
 */
#include "run_talvo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace talvo {

namespace {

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
    std::ofstream(in_path, std::ios::binary) << input;
    std::vector<char*> argv;
    std::string program = executable;
    argv.push_back(program.data());
    // execv takes pointers to writable strings, so these copies must stay alive and unresized
    // while argv points into them.
    std::vector<std::string> copies = args;
    for (auto& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // The files are opened before chdir, because a relative work_dir would no longer lead to
        // them afterwards.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open(in_path.c_str(), O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(work_dir.c_str()) != 0) {
            // _exit skips the exit handlers and stream buffers inherited from the test process.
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
    // With WNOHANG, 0 means that the child is still running.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child, so its output is complete when read.
            waitpid(child, &status, 0);
            return TalvoRun{-1, slurp(out_path), slurp(err_path) + "\n[killed: still running after 5 minutes]"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return TalvoRun{code, slurp(out_path), slurp(err_path)};
}

}  // namespace talvo
