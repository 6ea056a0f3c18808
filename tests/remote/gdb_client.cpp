/*
 * Runs Talvo on a second thread while the calling thread polls the file that holds Talvo's
 * standard error, until the port shows up there. That port goes to run_gdb, which blocks for a
 * whole batch session and returns its text. finish() then joins the thread, and only after that
 * join may run_ be read.
 */
#include "gdb_client.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>

namespace talvo {

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for Talvo's line naming the port it listens on; 0 when it did not come.
int wait_for_port(const std::string& stderr_path)
{
    // The newline at the end keeps a half-written line from matching: of port 43210 a poll could
    // otherwise read 432.
    const std::regex waiting(R"(talvo: waiting for a debugger on 127\.0\.0\.1:([0-9]+)\n)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        const std::string text = slurp(stderr_path);
        if (std::regex_search(text, match, waiting)) {
            return std::stoi(match[1]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

}  // namespace

// Members are initialised in the order the header declares them, so dir, work_dir_ and run_ exist
// before the thread uses them, and the wait for the port starts after the thread.
TalvoWaitingForGdb::TalvoWaitingForGdb(std::vector<std::string> args, const std::string& executable,
                                       const std::string& work_dir)
    : work_dir_(work_dir.empty() ? dir.path("") : work_dir),
      thread_([this, args = std::move(args), executable] { run_ = run_talvo_program(executable, args, work_dir_); }),
      port_(wait_for_port(work_dir_ + "/talvo.stderr"))
{
}

std::string TalvoWaitingForGdb::error_output() const { return slurp(work_dir_ + "/talvo.stderr"); }

const TalvoRun& TalvoWaitingForGdb::finish()
{
    // A second call, such as the destructor's after a test's own, finds nothing to join.
    if (thread_.joinable()) {
        thread_.join();
    }
    return run_;
}

#ifdef GDB_MULTIARCH
std::string run_gdb(const std::string& elf, int port, const std::vector<std::string>& commands)
{
    std::vector<std::string> args = {"-batch", "-nx", elf, "-ex", "set architecture sh4", "-ex",
                                     "target remote :" + std::to_string(port)};
    for (const std::string& command : commands) {
        args.push_back("-ex");
        args.push_back(command);
    }
    const ScratchDir gdb_dir;
    const TalvoRun gdb = run_talvo_program(GDB_MULTIARCH, args, gdb_dir.path(""));
    return gdb.out + gdb.err;
}
#endif

}  // namespace talvo
