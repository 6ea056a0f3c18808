/*
 * Rewrites rows of guest pixels in the layout of the host surface, one row per call through a
 * function pointer. display_create first classifies the surface with host_format_of, then passes
 * the result to choose_line_converter, which picks a table entry by host format and guest depth.
 * display_redraw later runs that entry for each line, sizing its reads and writes from the byte
 * counts stored beside the routine. The routines keep no state and check no bounds, so the caller
 * must ensure both rows hold the requested pixels.
 */
#include "video/line_converters.h"

#include <cstring>

namespace talvo {

namespace {

// Built from single bytes, so the source needs no alignment and the result does not depend on host
// byte order.
uint32_t load16(const uint8_t* p) { return p[0] | (p[1] << 8); }

void store16(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void line_copy_16(const uint8_t* source, uint8_t* destination, int pixels)
{
    // A negative count would turn into a huge size in the cast, whereas the loops in the
    // converting routines would simply do nothing.
    std::memcpy(destination, source, static_cast<size_t>(pixels) * 2);
}

void line_16_to_555(const uint8_t* source, uint8_t* destination, int pixels)
{
    for (int i = 0; i < pixels; i++) {
        const uint32_t w = load16(source + 2 * i);
        // The shift moves red and green down one bit and the mask drops green's lowest bit, which
        // would otherwise land in blue: 0x07E0 becomes 0x03F0, then 0x03E0.
        store16(destination + 2 * i, (w & 0x1F) | ((w >> 1) & 0x7FE0));
    }
}

void line_16_to_24(const uint8_t* source, uint8_t* destination, int pixels)
{
    for (int i = 0; i < pixels; i++) {
        const uint32_t w = load16(source + 2 * i);
        uint8_t* out = destination + 3 * i;
        // Each channel ends at the top of its byte, so 0xFFFF gives F8, FC, F8 rather than full
        // white.
        out[0] = static_cast<uint8_t>((w & 0x1F) << 3);
        out[1] = static_cast<uint8_t>((w >> 3) & 0xFC);
        out[2] = static_cast<uint8_t>((w >> 8) & 0xF8);
    }
}

void line_16_to_32(const uint8_t* source, uint8_t* destination, int pixels)
{
    for (int i = 0; i < pixels; i++) {
        const uint32_t w = load16(source + 2 * i);
        uint8_t* out = destination + 4 * i;
        out[0] = static_cast<uint8_t>((w & 0x1F) << 3);
        out[1] = static_cast<uint8_t>((w >> 3) & 0xFC);
        out[2] = static_cast<uint8_t>((w >> 8) & 0xF8);
        out[3] = 0;
    }
}

void line_32_to_565(const uint8_t* source, uint8_t* destination, int pixels)
{
    for (int i = 0; i < pixels; i++) {
        const uint8_t* in = source + 4 * i;
        // Bytes FF, 80, 10 give 0x1F, 0x400 and 0x1000, stored as 0x141F.
        store16(destination + 2 * i, (in[0] >> 3) | ((in[1] >> 2) << 5) | ((in[2] >> 3) << 11));
    }
}

void line_32_to_555(const uint8_t* source, uint8_t* destination, int pixels)
{
    for (int i = 0; i < pixels; i++) {
        const uint8_t* in = source + 4 * i;
        store16(destination + 2 * i, (in[0] >> 3) | ((in[1] >> 3) << 5) | ((in[2] >> 3) << 10));
    }
}

void line_32_to_24(const uint8_t* source, uint8_t* destination, int pixels)
{
    for (int i = 0; i < pixels; i++) {
        const uint8_t* in = source + 4 * i;
        uint8_t* out = destination + 3 * i;
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
}

void line_copy_32(const uint8_t* source, uint8_t* destination, int pixels)
{
    std::memcpy(destination, source, static_cast<size_t>(pixels) * 4);
}

}  // namespace

// The two counts must match the strides inside the routine, because convert_line checks the video
// memory range with the first and display_redraw limits the row width with the second.
const LineConverter copy_16 = {line_copy_16, 2, 2};
const LineConverter convert_16_to_555 = {line_16_to_555, 2, 2};
const LineConverter convert_16_to_24 = {line_16_to_24, 2, 3};
const LineConverter convert_16_to_32 = {line_16_to_32, 2, 4};
const LineConverter convert_32_to_565 = {line_32_to_565, 4, 2};
const LineConverter convert_32_to_555 = {line_32_to_555, 4, 2};
const LineConverter convert_32_to_24 = {line_32_to_24, 4, 3};
const LineConverter copy_32 = {line_copy_32, 4, 4};

namespace {

// Per host format: the converter for 16-bit guest pixels, then the one for 32-bit guest pixels.
const LineConverter* const converter_table[static_cast<int>(HostFormat::unusable)][2] = {
    {&convert_16_to_555, &convert_32_to_555},
    {&copy_16, &convert_32_to_565},
    {&convert_16_to_24, &convert_32_to_24},
    {&convert_16_to_32, &copy_32},
};

}  // namespace

HostFormat host_format_of(const SurfaceFormat& format)
{
    switch (format.bits_per_pixel) {
    case 16:
        return format.green_mask == 0x3E0 ? HostFormat::rgb555 : HostFormat::rgb565;
    case 24:
        return HostFormat::rgb24;
    case 32:
        return HostFormat::rgb32;
    default:
        return HostFormat::unusable;
    }
}

const LineConverter* choose_line_converter(HostFormat host, uint32_t guest_format,
                                           const LineConverter* previous)
{
    // This value has no row in the table, so it must be turned away before the lookup.
    if (host == HostFormat::unusable) {
        return nullptr;
    }
    const LineConverter* const* row = converter_table[static_cast<int>(host)];
    // The mask leaves 0 to 3, so the default case is format 2 alone.
    switch (guest_format & 3) {
    case 0:
    case 1:
        return row[0];
    case 3:
        return row[1];
    default:
        // Keeping a converter that writes another host format would write pixels of the wrong
        // size into the surface.
        return previous == row[0] || previous == row[1] ? previous : nullptr;
    }
}

}  // namespace talvo
