#pragma once
// Runs the built `talvo` executable as a user would, capturing what it prints and its exit code.
#include <string>
#include <vector>

namespace talvo {

struct TalvoRun {
    int exit_code;  // -1 when it did not exit normally (a crash or the safety time-out)
    std::string out;
    std::string err;
};

// Runs TALVO_EXECUTABLE with the arguments in `work_dir`. A run still going after a few minutes is
// killed and reported as exit code -1: a hang must fail the test, not block the suite.
TalvoRun run_talvo(const std::vector<std::string>& args, const std::string& work_dir);
// The same with `input` as standard input (otherwise standard input is empty).
TalvoRun run_talvo_with_input(const std::vector<std::string>& args, const std::string& work_dir,
                              const std::string& input);

// The same for any other executable (the host builds of the guest test programs).
TalvoRun run_talvo_program(const std::string& executable, const std::vector<std::string>& args, const std::string& work_dir,
                           const std::string& input = "");

}  // namespace talvo
