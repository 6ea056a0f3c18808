#pragma once
// The eight routines that turn one line of guest pixels into one row of host pixels, and the
// choice among them by host and guest pixel format.
//
// A 16-bit guest pixel is a little-endian word with blue in bits 0-4, green in bits 5-10 and red
// in bits 11-15; a 32-bit guest pixel is the bytes blue, green, red and one ignored (kept only
// by the 32-bit copy). Host pixels are written little-endian. Narrowed channels drop their low
// bits; widened channels are shifted left with zero low bits.
#include <cstdint>

#include "platform/platform.h"

namespace talvo {

// Converts `pixels` pixels from source into destination.
using ConvertLine = void (*)(const uint8_t* source, uint8_t* destination, int pixels);

struct LineConverter {
    ConvertLine convert;
    int source_bytes;       // per guest pixel
    int destination_bytes;  // per host pixel
};

extern const LineConverter copy_16;
extern const LineConverter convert_16_to_555;
extern const LineConverter convert_16_to_24;
extern const LineConverter convert_16_to_32;
extern const LineConverter convert_32_to_565;
extern const LineConverter convert_32_to_555;
extern const LineConverter convert_32_to_24;
extern const LineConverter copy_32;

// The host pixel formats a converter exists for.
enum class HostFormat { rgb555, rgb565, rgb24, rgb32, unusable };

// 16 bits with green mask 0x3E0 is 5-5-5, any other 16-bit mask 5-6-5; 24 and 32 bits as they
// are; anything else is unusable.
HostFormat host_format_of(const SurfaceFormat& format);

// The converter for guest format f = (DISP_CONTROL >> 2) & 3 on a host format: 0 and 1 are
// 16-bit guest pixels, 3 is 32-bit. Format 2 keeps `previous` when it writes this host format,
// and otherwise leaves no converter (null). An unusable host format has no converter.
const LineConverter* choose_line_converter(HostFormat host, uint32_t guest_format,
                                           const LineConverter* previous);

}  // namespace talvo
