#pragma once
// Guest memory as the host's calls see it: a range is there only when every byte of it is
// storage (a device row, an unmapped address or a range that wraps is not), and a range written
// into must be writable storage too.
#include <cstdint>
#include <string>

namespace talvo {

bool guest_range_readable(uint32_t address, uint32_t size);
bool guest_range_writable(uint32_t address, uint32_t size);
// Copy out of / into guest storage; false, with nothing copied, when the range is not there.
bool copy_from_guest(uint32_t address, void* into, uint32_t size);
bool copy_to_guest(uint32_t address, const void* from, uint32_t size);

enum class GuestStringResult { ok, fault, too_long };
// The NUL-terminated string at `address`, of at most `limit` bytes before its NUL.
GuestStringResult read_guest_string(uint32_t address, uint32_t limit, std::string* text);

}  // namespace talvo
