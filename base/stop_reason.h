#pragma once
// Why a run of the engine ended, and what a start-up stage left for the entry point to show.
// The core never ends the process itself: it returns one of these and the shell decides.
#include <string>
#include <utility>

namespace talvo {

enum class StopReason {
    stop_flag,    // a guest error (illegal opcode, FPU exception) or the debugger asked to stop
    block_limit,  // the block limit of --max-blocks was reached
    key_x,        // key-up of X in the emulator window
    breakpoint,   // the next instruction has a breakpoint (or its delay slot has)
    interrupted,  // interrupt_request was set (the remote debugger's interrupt)
};

// The outcome of a start-up stage (allocations, the loader, the descrambler). `message` is the
// text to show, `exit_code` the code the process ends with when the stage failed.
struct Outcome {
    bool ok = true;
    int exit_code = 0;
    std::string title;    // the box title, empty for a line on standard error only
    std::string message;

    static Outcome success() { return Outcome{}; }
    static Outcome failure(int code, std::string box_title, std::string text)
    {
        return Outcome{false, code, std::move(box_title), std::move(text)};
    }
};

}  // namespace talvo
