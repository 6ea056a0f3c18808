#pragma once

// The CPU core's start-up: guest memory and page tables, processor reset, display, translation
// cache and code buffer.
void core_init();
