#include "history/history.h"

#include <algorithm>
#include <vector>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"
#include "translator/translator_object.h"

namespace talvo {

namespace {

// A step back that would run forwards further than this from its checkpoint first keeps a
// checkpoint this far before where it goes.
constexpr uint64_t NEAR_GAP = 1 << 16;

// The block limit of --max-blocks counts the blocks the client asked for, not those run again
// here: it is put aside while the history runs forwards on its own.
class BlockLimitAside {
public:
    BlockLimitAside() : limit_(translator.block_limit), toward_(translator.blocks_toward_limit)
    {
        translator.block_limit = 0;
    }
    ~BlockLimitAside()
    {
        translator.block_limit = limit_;
        translator.blocks_toward_limit = toward_;
    }
    BlockLimitAside(const BlockLimitAside&) = delete;
    BlockLimitAside& operator=(const BlockLimitAside&) = delete;

private:
    uint64_t limit_;
    uint64_t toward_;
};

// Pages no other checkpoint holds: what dropping this one gives back.
size_t pages_held_alone(const Checkpoint& point)
{
    size_t bytes = 0;
    for (const auto& pages : point.areas) {
        for (const Checkpoint::Page& page : pages) {
            bytes += page.bytes.use_count() == 1 ? CHECKPOINT_PAGE : 0;
        }
    }
    return bytes;
}

}  // namespace

History::History(size_t budget_bytes, uint64_t interval) : budget_(budget_bytes), interval_(std::max<uint64_t>(interval, 1))
{
    begin();
}

void History::begin()
{
    checkpoints_.clear();
    near_.reset();
    bytes_ = 0;
    take_checkpoint();
}

void History::take_checkpoint()
{
    Checkpoint point = capture_checkpoint(checkpoints_.empty() ? nullptr : &checkpoints_.back());
    bytes_ += point.new_bytes + checkpoint_overhead(point);
    checkpoints_.push_back(std::move(point));
    while (bytes_ > budget_ && checkpoints_.size() > 1) {
        drop_oldest();
    }
}

void History::drop_oldest()
{
    const Checkpoint& oldest = checkpoints_.front();
    bytes_ -= std::min(bytes_, pages_held_alone(oldest) + checkpoint_overhead(oldest));
    checkpoints_.pop_front();
    if (near_ && near_->count < first()) {
        near_.reset();
    }
}

StopReason History::run()
{
    const uint64_t limit = translator.instruction_limit;  // the caller's, kept
    StopReason reason{};
    for (;;) {
        // Past the last checkpoint the future is new: the next one is taken there. Before it, the
        // run goes through points already kept, which it meets again exactly.
        uint64_t next = checkpoints_.back().count + interval_;
        const bool last = limit != 0 && limit <= next;
        reason = run_to_instruction(last ? limit : next);
        if (reason != StopReason::instruction_limit || last) {
            break;
        }
        take_checkpoint();
    }
    translator.instruction_limit = limit;
    return reason;
}

void History::step()
{
    core_step();
    if (retired_instructions >= checkpoints_.back().count + interval_) {
        take_checkpoint();
    }
}

void History::restore_before(uint64_t count)
{
    const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), count,
                                        [](uint64_t c, const Checkpoint& point) { return c < point.count; });
    const Checkpoint* best = after == checkpoints_.begin() ? &checkpoints_.front() : &*(after - 1);
    if (near_ && near_->count <= count && near_->count > best->count) {
        best = &*near_;
    }
    restore_checkpoint(*best);
}

void History::replay_to(uint64_t count)
{
    const BlockLimitAside limit_aside;
    clear_stop();
    while (retired_instructions < count) {
        const uint64_t before = retired_instructions;
        const StopReason reason = run_to_instruction(count);
        take_watch_hit();
        clear_stop();
        if (reason == StopReason::instruction_limit) {
            break;
        }
        // A fault that retires nothing (an illegal opcode) would be met again and again.
        if (retired_instructions == before && reason != StopReason::breakpoint) {
            break;
        }
    }
}

void History::go_to_boundary_before(uint64_t end)
{
    const uint64_t aim = std::max(first(), end >= 2 ? end - 2 : 0);
    restore_before(aim);
    const uint64_t from = retired_instructions;
    if (aim > from + 2 * NEAR_GAP) {
        replay_to(aim - NEAR_GAP);
        near_ = capture_checkpoint(&checkpoints_.back());
    }
    replay_to(aim);
    // At end - 1, or at end - 2 before either a branch with its slot or one more instruction.
    if (retired_instructions + 1 < end && retired_instructions + instructions_in_next_step() < end) {
        const BlockLimitAside limit_aside;
        core_step();
        take_watch_hit();
        clear_stop();
    }
}

bool History::step_back()
{
    const uint64_t now = retired_instructions;
    if (now <= first()) {
        return false;
    }
    go_to_boundary_before(now);
    return true;
}

BackStop History::run_back()
{
    const uint64_t now = retired_instructions;
    struct Hit {
        uint64_t count;  // a breakpoint's before its instruction, a watchpoint's after
        BackStop stop;
    };
    // The stretches between checkpoints, latest first, each run forwards again with its stops.
    for (size_t i = checkpoints_.size(); i-- > 0;) {
        const uint64_t start = checkpoints_[i].count;
        if (start >= now) {
            continue;
        }
        const uint64_t end = i + 1 < checkpoints_.size() ? std::min(now, checkpoints_[i + 1].count) : now;
        restore_checkpoint(checkpoints_[i]);
        std::vector<Hit> hits;
        if (stops_before(cpu.pc)) {
            hits.push_back({start, {BackStop::Kind::breakpoint, {}}});
        }
        {
            const BlockLimitAside limit_aside;
            clear_stop();
            take_watch_hit();
            while (retired_instructions < end) {
                const uint64_t before = retired_instructions;
                const StopReason reason = run_to_instruction(end);
                const std::optional<WatchHit> watched = take_watch_hit();
                clear_stop();
                if (reason == StopReason::breakpoint && retired_instructions < now) {
                    hits.push_back({retired_instructions, {BackStop::Kind::breakpoint, {}}});
                } else if (reason == StopReason::watchpoint && watched && retired_instructions <= now) {
                    hits.push_back({retired_instructions, {BackStop::Kind::watchpoint, *watched}});
                }
                if (reason == StopReason::instruction_limit ||
                    (retired_instructions == before && reason != StopReason::breakpoint)) {
                    break;
                }
            }
        }
        if (!hits.empty()) {
            const Hit& last = hits.back();
            if (last.stop.kind == BackStop::Kind::watchpoint) {
                go_to_boundary_before(last.count);
            } else {
                restore_checkpoint(checkpoints_[i]);
                replay_to(last.count);
            }
            return last.stop;
        }
    }
    restore_checkpoint(checkpoints_.front());
    return BackStop{BackStop::Kind::begin, {}};
}

}  // namespace talvo
