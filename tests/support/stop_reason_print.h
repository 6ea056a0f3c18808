/*
 * Writes the enumerator's name to the stream GoogleTest builds a failure message from, or a number
 * when no case matches.
 */
#pragma once
// Test failures name a StopReason instead of showing its bytes.
#include <ostream>

#include "base/stop_reason.h"

namespace talvo {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace that
// declares StopReason.
inline void PrintTo(StopReason reason, std::ostream* out)
{
    // Without a default, an unlisted value falls out of the switch and is printed as its number.
    switch (reason) {
    case StopReason::illegal_instruction: *out << "illegal_instruction"; return;
    case StopReason::fpu_exception: *out << "fpu_exception"; return;
    case StopReason::watchpoint: *out << "watchpoint"; return;
    case StopReason::breakpoint: *out << "breakpoint"; return;
    case StopReason::debugger_stop: *out << "debugger_stop"; return;
    case StopReason::block_limit: *out << "block_limit"; return;
    case StopReason::instruction_limit: *out << "instruction_limit"; return;
    case StopReason::key_x: *out << "key_x"; return;
    case StopReason::interrupted: *out << "interrupted"; return;
    case StopReason::guest_exit: *out << "guest_exit"; return;
    }
    *out << "StopReason " << static_cast<int>(reason);
}

}  // namespace talvo
