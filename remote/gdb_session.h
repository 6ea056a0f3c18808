#pragma once
// One remote debugging session: the machine waits in its boot state while the client reads and
// edits it, runs or steps when asked, and answers each stop.
#include <cstddef>

#include "base/stop_reason.h"
#include "history/history.h"
#include "platform/platform.h"

namespace talvo {

// Serves the client until the run ends, and says why: key_x when the client killed the run
// (which ends as key X does) or key X was released; after a detach or a lost connection, the run
// goes on without the client and ends as a run without a debugger ends. `block_limit_report` is
// called each time a run reaches the block limit, before the client hears of the stop.
// With a history budget (bytes; 0: none) the client can run the machine backwards within it.
// Retired instructions are counted in either case.
StopReason serve_gdb_client(DebugConnection& connection, void (*block_limit_report)(),
                            size_t history_budget = HISTORY_DEFAULT_BUDGET);

}  // namespace talvo
