#include "hostcall/guest_buffers.h"

#include <cstring>

#include "memory/memory_map.h"

namespace talvo {

namespace {

// The host bytes behind [address, address + size) when one row's storage holds them all
// without wrapping around a mirror; else null.
uint8_t* storage_run(uint32_t address, uint32_t size, bool writing)
{
    const uint32_t physical = address & 0x1FFFFFFF;
    const MemoryRegion* row = find_region(physical);
    if (row->storage == nullptr || (writing && row->read_only != 0)) {
        return nullptr;
    }
    const uint32_t offset = (physical - row->first) % row->storage_size;
    if (physical + (size - 1) > row->last || offset + (size - 1) >= row->storage_size) {
        return nullptr;
    }
    return row->storage + offset;
}

// Walks the range in pieces that each lie in one row's storage, calling `piece(host, guest
// offset, bytes)`; false when a piece is not there (nothing has been called then).
template <typename Piece>
bool each_piece(uint32_t address, uint32_t size, bool writing, Piece piece)
{
    if (size == 0) {
        return true;
    }
    if (address > UINT32_MAX - (size - 1)) {
        return false;
    }
    // Checked whole first, so that a failing range leaves guest memory as it was.
    for (int pass = 0; pass < 2; pass++) {
        uint32_t done = 0;
        while (done < size) {
            const uint32_t at = address + done;
            // Pieces stop at guest page boundaries, where the row and its mirror may change.
            const uint32_t to_page_end = GUEST_PAGE_SIZE - (at & (GUEST_PAGE_SIZE - 1));
            const uint32_t bytes = size - done < to_page_end ? size - done : to_page_end;
            uint8_t* host = storage_run(at, bytes, writing);
            if (host == nullptr) {
                return false;
            }
            if (pass == 1) {
                piece(host, done, bytes);
            }
            done += bytes;
        }
    }
    return true;
}

}  // namespace

bool guest_range_readable(uint32_t address, uint32_t size)
{
    return each_piece(address, size, false, [](uint8_t*, uint32_t, uint32_t) {});
}

bool guest_range_writable(uint32_t address, uint32_t size)
{
    return each_piece(address, size, true, [](uint8_t*, uint32_t, uint32_t) {});
}

bool copy_from_guest(uint32_t address, void* into, uint32_t size)
{
    auto* out = static_cast<uint8_t*>(into);
    return each_piece(address, size, false,
                      [out](uint8_t* host, uint32_t offset, uint32_t bytes) { std::memcpy(out + offset, host, bytes); });
}

bool copy_to_guest(uint32_t address, const void* from, uint32_t size)
{
    const auto* in = static_cast<const uint8_t*>(from);
    return each_piece(address, size, true,
                      [in](uint8_t* host, uint32_t offset, uint32_t bytes) { std::memcpy(host, in + offset, bytes); });
}

GuestStringResult read_guest_string(uint32_t address, uint32_t limit, std::string* text)
{
    text->clear();
    for (uint32_t i = 0; i <= limit; i++) {
        if (address + i < address) {
            return GuestStringResult::fault;  // wrapped past the end of the address space
        }
        uint8_t byte = 0;
        if (!copy_from_guest(address + i, &byte, 1)) {
            return GuestStringResult::fault;
        }
        if (byte == 0) {
            return GuestStringResult::ok;
        }
        text->push_back(static_cast<char>(byte));
    }
    return GuestStringResult::too_long;
}

}  // namespace talvo
