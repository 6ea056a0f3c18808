#pragma once
// What the translator measures for a guest profile: how often each path through each block ran,
// turned into a count per guest instruction address, and the calls and returns as they happen.
//
// A path is a way from a block's start to one of its ways out, and it retires the guest
// instructions at pc, pc + 2, ... one after another (a block is straight-line code; a delay slot
// follows its branch), so a count per path is enough to know exactly how often each instruction
// ran. Blocks made while the `profiling` setting is on count their paths; blocks made without it
// hold nothing of it.
#include <cstdint>
#include <unordered_map>

namespace talvo {

// What a path does as it leaves, beyond going on.
enum class PathEvent : uint8_t {
    none,
    call,     // a JSR, BSR or BSRF with its slot: pc is the target, PR the return address
    returns,  // an RTS with its slot: pc is where it returns to
};

// Told of calls and returns as they happen, with retired_instructions exact up to and including
// the branch's delay slot.
class CallObserver {
public:
    virtual ~CallObserver() = default;
    virtual void called(uint32_t site, uint32_t target, uint32_t return_address) = 0;
    virtual void returned(uint32_t target) = 0;
};

// Turns profiling on or off for blocks made from now on (the cache is emptied). On, it also turns
// the retired count on (translator.h), which profiles are measured in.
void set_profiling(bool profiling);
bool profiling();
// The observer told of calls and returns while profiling (nullptr: none).
void set_call_observer(CallObserver* observer);

// How many times the instruction at each guest address ran, since profiling started or the last
// clear_instruction_costs, what every block made has counted so far included.
const std::unordered_map<uint32_t, uint64_t>& instruction_costs();
void clear_instruction_costs();

}  // namespace talvo
