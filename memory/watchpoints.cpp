#include "memory/watchpoints.h"

#include <cstring>
#include <utility>
#include <vector>

#include "base/run_flags.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"

namespace talvo {

namespace {

struct Watch {
    uint32_t address;
    uint32_t length;
    WatchKind kind;
};

std::vector<Watch> watches;
std::optional<WatchHit> pending_hit;
int pause_depth = 0;
// The pages pointed at watch_io, so that those build_page_tables leaves alone (unmapped pages)
// are put back when their watchpoint goes.
std::vector<uint32_t> redirected_pages;

uint32_t physical(uint32_t address) { return address & 0x1FFFFFFF; }

bool overlaps(const Watch& watch, uint32_t address, uint32_t bytes)
{
    const uint64_t first = physical(address);
    const uint64_t start = physical(watch.address);
    return first < start + watch.length && start < first + bytes;
}

bool watches_kind(WatchKind watched, bool is_read)
{
    return watched == WatchKind::access || (watched == WatchKind::read) == is_read;
}

// Carries out an access of a watched page as its own entry, made from the rows, would.
uint32_t unwatched_access(uint32_t address, uint32_t value, uint8_t width, bool is_read)
{
    const PageEntry entry = entry_from_rows(address >> 16, !is_read);
    const uint32_t bytes = width / 8;
    const uint32_t offset = address - entry.base;
    if (entry.storage == nullptr) {
        // An unmapped page's entry is all zero.
        return (entry.handler != nullptr ? entry.handler : unmapped_io)(offset, value, width, is_read);
    }
    if (is_read) {
        uint32_t loaded = 0;
        std::memcpy(&loaded, entry.storage + offset, bytes);
        return loaded;
    }
    std::memcpy(entry.storage + offset, &value, bytes);
    return 0;
}

// The handler of every watched page: entries point here with base 0, so the offset is the address.
uint32_t watch_io(uint32_t address, uint32_t value, uint8_t width, bool is_read)
{
    const uint32_t bytes = width / 8;
    if ((address & 0xFFFF) > GUEST_PAGE_SIZE - bytes) {
        // Runs past its page: byte by byte, each byte through its own page, as the routines do.
        uint32_t loaded = 0;
        for (uint32_t i = 0; i < bytes; i++) {
            if (is_read) {
                loaded |= read8(address + i) << (8 * i);
            } else {
                write8(address + i, (value >> (8 * i)) & 0xFF);
            }
        }
        return loaded;
    }
    const uint32_t result = unwatched_access(address, value, width, is_read);
    watch_access(address, bytes, is_read);
    return result;
}

void rebuild()
{
    build_page_tables();
}

}  // namespace

bool add_watchpoint(uint32_t address, uint32_t length, WatchKind kind)
{
    if (length == 0 || address > UINT32_MAX - (length - 1)) {
        return false;
    }
    watches.push_back({address, length, kind});
    rebuild();
    return true;
}

bool remove_watchpoint(uint32_t address, uint32_t length, WatchKind kind)
{
    for (auto it = watches.begin(); it != watches.end(); ++it) {
        if (it->address == address && it->length == length && it->kind == kind) {
            watches.erase(it);
            rebuild();
            return true;
        }
    }
    return false;
}

void clear_watchpoints()
{
    watches.clear();
    pending_hit.reset();
    rebuild();
}

bool watchpoints_set() { return !watches.empty(); }

std::optional<WatchHit> take_watch_hit() { return std::exchange(pending_hit, std::nullopt); }

WatchPause::WatchPause() { pause_depth++; }
WatchPause::~WatchPause() { pause_depth--; }

void watch_access(uint32_t address, uint32_t bytes, bool is_read)
{
    if (pause_depth != 0 || pending_hit) {
        return;
    }
    for (const Watch& watch : watches) {
        if (watches_kind(watch.kind, is_read) && overlaps(watch, address, bytes)) {
            pending_hit = WatchHit{watch.kind, watch.address};
            request_stop(StopReason::watchpoint);
            return;
        }
    }
}

// The translator reads every instruction through this: an entered page is taken as it is.
PageEntry unwatched_read_page(uint32_t address)
{
    if (!watches.empty()) {
        return entry_from_rows(address >> 16, false);
    }
    const PageEntry& entry = read_pages[address >> 16];
    return entry.storage != nullptr || entry.handler != nullptr ? entry : entered_page(address >> 16, false);
}

void redirect_watched_pages()
{
    for (const uint32_t page : redirected_pages) {
        for (PageEntry* entry : {&read_pages[page], &write_pages[page]}) {
            if (entry->handler == &watch_io) {
                *entry = PageEntry{};
            }
        }
    }
    redirected_pages.clear();
    if (watches.empty()) {
        return;
    }
    const PageEntry watched{0, nullptr, watch_io};
    for (const Watch& watch : watches) {
        const uint32_t first_page = physical(watch.address) >> 16;
        const uint64_t last_byte = static_cast<uint64_t>(physical(watch.address)) + watch.length - 1;
        // A range longer than the physical space covers every page.
        const uint32_t last_page = last_byte > 0x1FFFFFFF ? 0x1FFF : static_cast<uint32_t>(last_byte >> 16);
        for (uint32_t page = first_page; page <= last_page; page++) {
            for (uint32_t mirror = 0; mirror < 8; mirror++) {
                read_pages[(mirror << 13) | page] = watched;
                write_pages[(mirror << 13) | page] = watched;
                redirected_pages.push_back((mirror << 13) | page);
            }
        }
    }
}

}  // namespace talvo
