// The shadow call stack and the call edges.
#include "profile/call_tree.h"

#include "cpu/cpu_context.h"

namespace talvo {

namespace {

// Addresses compared as the machine sees them: any mirror of the same byte is the same place.
uint32_t place(uint32_t address) { return address & 0x1FFFFFFF; }

// A run taken back to an earlier count (the remote debugger's history) never makes a cost below 0.
uint64_t since(uint64_t retired_at) { return retired_instructions > retired_at ? retired_instructions - retired_at : 0; }

}  // namespace

void CallTree::end(const Frame& frame)
{
    CallEdge& edge = edges_[uint64_t{frame.site} << 32 | frame.target];
    edge.calls++;
    edge.inclusive += since(frame.retired_at);
}

void CallTree::called(uint32_t site, uint32_t target, uint32_t return_address)
{
    if (stack_.size() >= MAX_CALL_DEPTH) {
        // The oldest quarter at once, so that a recursion that goes on deeper moves the stack
        // down once per MAX_CALL_DEPTH / 4 calls.
        const auto oldest = stack_.begin() + MAX_CALL_DEPTH / 4;
        for (auto frame = stack_.begin(); frame != oldest; ++frame) {
            end(*frame);
        }
        stack_.erase(stack_.begin(), oldest);
    }
    stack_.push_back({site, target, return_address, retired_instructions});
}

void CallTree::returned(uint32_t target)
{
    for (size_t k = stack_.size(); k-- > 0;) {
        if (place(stack_[k].return_address) == place(target)) {
            while (stack_.size() > k) {
                end(stack_.back());
                stack_.pop_back();
            }
            return;
        }
    }
}

CallEdges CallTree::edges_now() const
{
    CallEdges edges;
    for (const auto& [key, edge] : edges_) {
        edges[{static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key)}] = edge;
    }
    for (const Frame& frame : stack_) {
        CallEdge& edge = edges[{frame.site, frame.target}];
        edge.calls++;
        edge.inclusive += since(frame.retired_at);
    }
    return edges;
}

void CallTree::restart()
{
    edges_.clear();
    for (Frame& frame : stack_) {
        frame.retired_at = retired_instructions;
    }
}

}  // namespace talvo
