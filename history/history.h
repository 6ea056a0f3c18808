#pragma once
// Running backwards. The machine is deterministic (no interrupts, timers or outside input but
// key X), so its past is kept as checkpoints taken every so many instructions while it runs
// forwards, and any earlier point is reached again by putting back the checkpoint before it and
// running forwards to its retired count exactly. The checkpoints stay within a memory budget; the
// oldest are dropped beyond it, and the history then starts later.
//
// The guest's own stores into code it has already run keep running the old translation until it
// is dropped; a point reached again is run from translations made afresh wherever a checkpoint put
// back other bytes, so a guest that rewrites code it has run may take another way when run again.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "base/stop_reason.h"
#include "history/checkpoint.h"
#include "memory/watchpoints.h"

namespace talvo {

constexpr size_t HISTORY_DEFAULT_BUDGET = size_t{256} << 20;
// Instructions between two checkpoints: a step back runs forwards at most this many (a few tens of
// milliseconds on x86-64 code), and a checkpoint, which looks at all of guest storage, costs a few
// percent of the run between two.
constexpr uint64_t HISTORY_DEFAULT_INTERVAL = uint64_t{1} << 26;

// Where a run backwards stopped.
struct BackStop {
    enum class Kind : uint8_t {
        breakpoint,  // before the instruction at pc
        watchpoint,  // before the instruction that touched `watch`
        begin,       // at the start of the history: nothing earlier is kept
    };
    Kind kind;
    WatchHit watch{};
};

class History {
public:
    // Counting must be on (set_instruction_counting) before the history begins.
    explicit History(size_t budget_bytes = HISTORY_DEFAULT_BUDGET, uint64_t interval = HISTORY_DEFAULT_INTERVAL);

    // Starts afresh at the machine as it is now: nothing before it can be reached. For a new
    // machine, and for one changed from outside (a debugger's write, a loaded state), whose past
    // would not lead to it.
    void begin();

    // Forwards, as core_run (an instruction limit set included), taking checkpoints on the way. Going forwards from a point reached
    // backwards runs the guest exactly as it ran the first time.
    StopReason run();
    // Forwards by one instruction (with its delay slot), as core_step; the stop flag says what it met.
    void step();

    // Back to the machine as it was before the last instruction (with its slot) retired. False at
    // the start of the history, where nothing changes.
    bool step_back();
    // Back to the last breakpoint or watchpoint hit before now; a watchpoint stops before the
    // instruction that touched its range. Without one, back to the start of the history.
    BackStop run_back();

    // The retired counts that can be reached backwards: from first() to now.
    uint64_t first() const { return checkpoints_.front().count; }
    size_t bytes() const { return bytes_; }
    size_t checkpoints() const { return checkpoints_.size(); }
    size_t budget() const { return budget_; }

private:
    void take_checkpoint();
    void drop_oldest();
    // Puts back the latest checkpoint at or before `count`.
    void restore_before(uint64_t count);
    // Runs forwards to `count` exactly, or to the instruction boundary just past it, going on
    // through breakpoints, watchpoints and guest faults.
    void replay_to(uint64_t count);
    // The machine at the last instruction boundary before `end`, which is one.
    void go_to_boundary_before(uint64_t end);

    size_t budget_;
    uint64_t interval_;
    std::deque<Checkpoint> checkpoints_;  // by increasing count
    // A checkpoint near where the last step back went, so that steps back one after another each
    // run forwards only a little way.
    std::optional<Checkpoint> near_;
    size_t bytes_ = 0;
};

}  // namespace talvo
