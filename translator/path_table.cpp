// Path counts folded into costs per instruction address, and the calls and returns they make.
#include "translator/path_table.h"

#include "cpu/cpu_context.h"
#include "cpu/ops.h"
#include "translator/translation.h"
#include "translator/translator_object.h"

namespace talvo {

uint64_t path_counts[PATH_CAPACITY];
PendingPath pending_path{0, NO_PATH};

uint32_t PathTable::add(const BlockPath& path)
{
    paths_.push_back(path);
    return static_cast<uint32_t>(paths_.size() - 1);
}

void PathTable::fold()
{
    for (uint32_t id = 0; id < paths_.size(); id++) {
        const uint64_t count = path_counts[id];
        if (count == 0) {
            continue;
        }
        path_counts[id] = 0;
        const BlockPath& path = paths_[id];
        for (uint32_t k = 0; k < path.instructions; k++) {
            costs[path.pc + 2 * k] += count;
        }
    }
}

void PathTable::clear()
{
    settle_pending();
    fold();
    paths_.clear();
}

void PathTable::event(uint32_t id) const
{
    const BlockPath& path = paths_[id];
    if (observer == nullptr || path.event == PathEvent::none) {
        return;
    }
    if (path.event == PathEvent::call) {
        observer->called(path.site, cpu.pc, cpu.pr);
    } else {
        observer->returned(cpu.pc);
    }
}

void PathTable::taken(uint32_t id)
{
    path_counts[id]++;
    event(id);
}

// The instructions retired beyond the first path's length choose the path. More than its paths
// cover cannot happen; were it to, the instructions still count, at their addresses.
void PathTable::settle_pending()
{
    const uint32_t first = pending_path.first;
    if (first == NO_PATH) {
        return;
    }
    pending_path.first = NO_PATH;
    if (first >= paths_.size()) {
        return;
    }
    const uint64_t beyond = retired_instructions - pending_path.retired_at;
    const BlockPath& base = paths_[first];
    if (beyond < base.span) {
        taken(first + static_cast<uint32_t>(beyond));
        return;
    }
    for (uint64_t k = 0; k < base.instructions + beyond; k++) {
        costs[base.pc + static_cast<uint32_t>(2 * k)]++;
    }
}

PathEvent path_event_of(int row)
{
    const InstructionPattern& pattern = instruction_patterns[row];
    if (pattern.has(ENDS_BLOCK) && pattern.has(DELAY_SLOT) && pattern.has(WRITES_PR)) {
        return PathEvent::call;
    }
    return row_routine(row) == &op_rts ? PathEvent::returns : PathEvent::none;
}

void profiled_path_event(uint32_t id) { translator.paths.event(id); }

}  // namespace talvo
