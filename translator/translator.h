#pragma once
// The Dynamic Interpreter: guest code translated block by block into host code, cached by guest
// address and run from the cache.
#include <cstdint>

enum class TranslatorBackend {
    x86_64,    // host code emitted with Xbyak (x86-64 hosts only)
    portable,  // a block is a list of routine calls; runs on every host
};

// Allocates the BlockCache and the CodeBuffer (once) and empties them; step 4-5 of core_init.
void translator_init();
// Chooses the backend for blocks translated from now on. The default is x86_64 where the host
// is x86-64, portable elsewhere. Changing it empties the cache.
void set_translator_backend(TranslatorBackend backend);
TranslatorBackend translator_backend();

// Runs blocks until stop_flag is set (or the block limit is reached). Key-up of X, seen at a
// message check, ends the process with exit code 0.
void core_run();
// Runs the block at PC, translating a one-instruction block first if there is none. Returns 0.
uint32_t core_step();

// After this many blocks core_run returns as if stop_flag were set; 0 means no limit.
void set_block_limit(uint64_t blocks);
bool block_limit_reached();
