#pragma once
// The `talvo` executable on the console with its standard input and output as pipes, so that a
// test can type lines, read what has been printed so far and press Ctrl-C (SIGINT) while it runs.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace talvo {

class ConsoleSession {
public:
    // Starts TALVO_EXECUTABLE with the arguments in `work_dir`; standard error goes to a file there.
    // Without `with_input` its standard input is closed, not a pipe.
    ConsoleSession(const std::vector<std::string>& args, const std::string& work_dir, bool with_input = true);
    // Kills a process still running.
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    void type(const std::string& text);
    void interrupt();
    // Waits until the output from `from` on holds `text`; false after `limit`. Returns where
    // it was found through `at` (if given).
    bool wait_for_output(const std::string& text, size_t from = 0, size_t* at = nullptr,
                         std::chrono::seconds limit = std::chrono::seconds(60));
    // The exit code once the process has ended; -1 when it ended by a signal or was still
    // running after `limit` (it is then killed).
    int wait_for_exit(std::chrono::seconds limit = std::chrono::seconds(60));
    bool running();
    pid_t pid() const { return child_; }

    const std::string& output() const { return output_; }
    std::string errors() const;

private:
    void read_available(int wait_ms);

    pid_t child_ = -1;
    int input_ = -1;
    int output_fd_ = -1;
    std::string output_;
    std::string error_path_;
    int exit_code_ = -2;  // -2: not yet collected
};

}  // namespace talvo
