#pragma once
// The paths of the blocks made while profiling, and their counts (translator/profiling.h).
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "translator/profiling.h"

namespace talvo {

// A path retires `instructions` guest instructions from pc on. A path whose length is known only
// once it has run (an ending routine that may run a delay slot; any portable block) is the first of
// `span` paths of one more instruction each: the one taken is chosen by the instructions retired
// beyond the first's length (pending_path).
struct BlockPath {
    uint32_t pc = 0;
    uint32_t instructions = 0;
    PathEvent event = PathEvent::none;
    uint32_t site = 0;  // the branch's address, for a call or a return
    uint32_t span = 1;
};

constexpr uint32_t PATH_CAPACITY = 1u << 20;
// The most paths one block may add: a portable block made while profiling holds at most
// PROFILED_BLOCK_INSTRUCTIONS instructions and has a path per length, a delay slot included.
constexpr uint32_t PROFILED_BLOCK_INSTRUCTIONS = 4096;
constexpr uint32_t PATHS_PER_BLOCK = PROFILED_BLOCK_INSTRUCTIONS + 4;
constexpr uint32_t NO_PATH = UINT32_MAX;

// Per path, how many times it ran: x86-64 blocks add one at the exit, reached beside CpuContext.
extern uint64_t path_counts[PATH_CAPACITY];

// A way out whose path is chosen after it ran: the first of its paths, and the retired count when
// it was taken (less the first path's length). The run loop settles it as the block returns.
struct PendingPath {
    uint64_t retired_at;
    uint32_t first;
};
extern PendingPath pending_path;

class PathTable {
public:
    uint32_t add(const BlockPath& path);
    uint32_t room() const { return PATH_CAPACITY - static_cast<uint32_t>(paths_.size()); }
    // The counts into the cost per address; the counts start again from 0.
    void fold();
    // Folds, then forgets every path: the blocks that counted them are gone.
    void clear();
    // A path taken: its count, and its call or return told.
    void taken(uint32_t id);
    void settle_pending();
    bool tells(uint32_t id) const { return paths_[id].event != PathEvent::none; }
    // Tells the observer of the path's call or return, as it is taken.
    void event(uint32_t id) const;

    std::unordered_map<uint32_t, uint64_t> costs;
    CallObserver* observer = nullptr;

private:
    std::vector<BlockPath> paths_;
};

// What a way out through the row's branch tells, its delay slot run: JSR, BSR and BSRF call, RTS
// returns.
PathEvent path_event_of(int row);

// Called from x86-64 code at a call's or a return's exit.
void profiled_path_event(uint32_t id);

}  // namespace talvo
