#pragma once
// The guest's calls as they happen, for a profile: a shadow of the guest's call stack, kept from
// the JSR, BSR and BSRF that call and the RTS that return, and per call edge (the call's address
// and its target) how many calls it made and the instructions they retired, the callee's calls
// included. Inclusive costs are differences of the retired count, so they are exact whatever the
// calls did in between.
//
// A return is matched by its target against the return addresses on the stack, newest first: a
// return to an older frame (a longjmp) ends the frames above it too; a return that matches none
// (PR changed by the callee) is an ordinary jump and ends nothing. At MAX_CALL_DEPTH the oldest
// quarter of the frames is ended as if they returned there (their calls counted, their inclusive
// costs up to then), so that unbounded recursion keeps the stack bounded.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <map>
#include <utility>
#include <vector>

#include "translator/profiling.h"

namespace talvo {

constexpr size_t MAX_CALL_DEPTH = 16384;

struct CallEdge {
    uint64_t calls = 0;
    uint64_t inclusive = 0;  // instructions retired from the callee's first up to its return's slot
};

// (site, target) -> what the calls made there did.
using CallEdges = std::map<std::pair<uint32_t, uint32_t>, CallEdge>;

class CallTree final : public CallObserver {
public:
    void called(uint32_t site, uint32_t target, uint32_t return_address) override;
    void returned(uint32_t target) override;

    // The edges so far, with each call still open counted as one that returned now.
    CallEdges edges_now() const;
    // Forgets what was counted; calls still open count from now on.
    void restart();
    size_t depth() const { return stack_.size(); }

private:
    struct Frame {
        uint32_t site;
        uint32_t target;
        uint32_t return_address;
        uint64_t retired_at;  // the retired count as the callee started
    };
    void end(const Frame& frame);

    std::vector<Frame> stack_;
    // By site << 32 | target: looked up at every return, so hashed.
    std::unordered_map<uint64_t, CallEdge> edges_;
};

}  // namespace talvo
