#pragma once
#include "base/stop_reason.h"

namespace talvo {

// The exit code when the host cannot give the memory the guest machine needs.
constexpr int EXIT_OUT_OF_MEMORY = 3;

// The CPU core's start-up: guest memory and page tables, processor reset, display, translation
// cache and code buffer. Fails (with the box to show) when the host cannot give the memory.
Outcome core_init();

}  // namespace talvo
