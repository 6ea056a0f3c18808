#pragma once
// Watchpoints: ranges of guest memory whose loads, stores or both stop the run. A watched page's
// entries in the page tables send every access to it through the access routines, which carry
// the access out as before and, when it overlaps a watched range, set the stop flag, so that
// the run stops after that instruction. Ranges are compared by physical address, in every mirror.
#include <cstdint>
#include <optional>

#include "memory/memory_map.h"

namespace talvo {

enum class WatchKind : uint8_t { write, read, access };

struct WatchHit {
    WatchKind kind;
    uint32_t address;  // the watched range's start, as it was set
};

// False when the range is empty or wraps past the end of the address space.
bool add_watchpoint(uint32_t address, uint32_t length, WatchKind kind);
// False when no such watchpoint is set.
bool remove_watchpoint(uint32_t address, uint32_t length, WatchKind kind);
void clear_watchpoints();
bool watchpoints_set();

// The first watchpoint hit since the last call, forgotten once taken.
std::optional<WatchHit> take_watch_hit();

// Accesses made while a pause lives are not watched: the translator's fetches of code are not the
// guest's loads.
class WatchPause {
public:
    WatchPause();
    ~WatchPause();
    WatchPause(const WatchPause&) = delete;
    WatchPause& operator=(const WatchPause&) = delete;
};

// The read entry of an address's page as it is without watchpoints: code is looked at through it,
// since a watched page's entry has no storage.
PageEntry unwatched_read_page(uint32_t address);

// For the access routines: an access of `bytes` at `address` that bypassed the page tables.
void watch_access(uint32_t address, uint32_t bytes, bool is_read);
// For build_page_tables: points the entries of every watched page at the watching routine.
void redirect_watched_pages();

}  // namespace talvo
