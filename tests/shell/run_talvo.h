#pragma once
// Runs the built `talvo` executable as a user would, capturing what it prints and its exit code.
#include <functional>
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

// A run of `executable` that is sent signals on the way. Standard input is a pipe that holds
// `input` and stays open until Talvo ends.
struct SignalledRun {
    std::string executable = TALVO_EXECUTABLE;
    std::vector<std::string> args;
    std::string input;
    bool sigint_ignored = false;  // started with SIGINT ignored, as a shell's background job is
    // Waited for before the first signal: Talvo catches SIGINT and SIGTERM (or SIGTERM alone when
    // SIGINT is ignored), and this text (if any) has appeared on its standard output or error.
    std::string ready_text;
    int settle_ms = 0;          // waited once ready, before the first signal
    // Called once ready, before the first signal, with what Talvo has written to standard error.
    std::function<void(const std::string& err)> on_ready;
    std::vector<int> signals;   // sent one after the other
    int pause_ms = 300;         // between two signals; a run that ends meanwhile gets no more
};

struct SignalledResult {
    TalvoRun run;
    bool ready = false;            // the signals were sent (Talvo got ready in time)
    int signals_sent = 0;
    bool ended_by_signal = false;  // killed by the signal instead of ending by itself
};

SignalledResult run_signalled(const SignalledRun& request, const std::string& work_dir);

}  // namespace talvo
