#pragma once
// Why a run of the engine ended, and what a start-up stage left for the entry point to show.
// The core never ends the process itself: it returns one of these and the shell decides.
#include <string>
#include <utility>

namespace talvo {

// Whoever sets stop_flag names its reason (request_stop, base/run_flags.h), and the run returns it
// as given; the run loop itself finds a breakpoint ahead, the block limit, key X and an interrupt.
// A new source of stops (a guest's own exit call, say) adds its reason here and sets it the same
// way; the compiler then names every switch that must answer it.
enum class StopReason {
    illegal_instruction,  // an opcode no instruction has, with pc on it
    fpu_exception,        // an FPU exception whose enable bit is set in FPSCR
    watchpoint,           // a watched range was touched (take_watch_hit says which)
    breakpoint,           // the next instruction has a breakpoint (or its delay slot has)
    debugger_stop,        // the debugger (or the user at it) asked to stop
    block_limit,          // the block limit of --max-blocks was reached
    instruction_limit,    // the retired count reached the instruction limit
    key_x,                // key-up of X in the emulator window
    interrupted,          // interrupt_request was set (the remote debugger's interrupt)
    guest_exit,           // the guest ended the run itself (semihosting's exit call)
};

// The outcome of a start-up stage (allocations, the loader, the descrambler). `message` is the
// text to show, `exit_code` the code the process ends with when the stage failed.
struct Outcome {
    bool ok = true;
    int exit_code = 0;
    std::string title;    // the box title, empty for a line on standard error only
    std::string message;
    // What was tried and the host's reason ("PATH: REASON"), shown on standard error before the
    // box; empty when the message says it all.
    std::string detail;

    static Outcome success() { return Outcome{}; }
    static Outcome failure(int code, std::string box_title, std::string text)
    {
        return Outcome{false, code, std::move(box_title), std::move(text), {}};
    }
};

}  // namespace talvo
