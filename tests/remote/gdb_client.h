#pragma once
// Talvo waiting for GDB (`--gdb 0`) on a thread of its own, and gdb-multiarch in batch mode
// attached to it: the real client's sessions, for the remote debugger's tests and the SDK's.
#include <string>
#include <thread>
#include <vector>

#include "run_talvo.h"
#include "scratch_dir.h"

namespace talvo {

// Talvo started with `args` on a thread of its own, in a scratch directory of its own (or in
// `work_dir`), and the port it printed (0 when none came). finish() takes its run; the thread is
// joined in any case, so that a test that stops early still ends cleanly.
class TalvoWaitingForGdb {
public:
    explicit TalvoWaitingForGdb(std::vector<std::string> args, const std::string& executable = TALVO_EXECUTABLE,
                                const std::string& work_dir = "");
    ~TalvoWaitingForGdb() { finish(); }
    TalvoWaitingForGdb(const TalvoWaitingForGdb&) = delete;
    TalvoWaitingForGdb& operator=(const TalvoWaitingForGdb&) = delete;

    int port() const { return port_; }
    std::string error_output() const;
    const TalvoRun& finish();

    const ScratchDir dir;

private:
    const std::string work_dir_;
    TalvoRun run_{};
    std::thread thread_;
    const int port_;
};

#ifdef GDB_MULTIARCH
// gdb-multiarch in batch mode on the ELF, attached to the port, running `commands`; standard
// output and error together.
std::string run_gdb(const std::string& elf, int port, const std::vector<std::string>& commands);
#endif

}  // namespace talvo
