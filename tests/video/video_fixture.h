#pragma once
// A fresh machine with the display registers at their start-up values, no display and no
// converter chosen yet, and the headless screen in its default 32-bit format.
#include <cstdint>
#include <cstring>
#include <vector>

#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"
#include "support/guest_machine.h"
#include "video/display.h"
#include "video/video_regs.h"

namespace talvo {

class VideoTest : public GuestMachine {
protected:
    void SetUp() override
    {
        display_reset();
        GuestMachine::SetUp();
        video_regs_reset();
        video_regs_start_values();
    }

    void TearDown() override
    {
        display_reset();
        GuestMachine::TearDown();
    }

    static void write_reg(uint32_t offset, uint32_t value, uint8_t width = 32)
    {
        video_regs_io(offset, value, width, false);
    }

    static uint32_t read_reg(uint32_t offset, uint8_t width = 32) { return video_regs_io(offset, 0, width, true); }

    static void put_vram(uint32_t offset, const std::vector<uint8_t>& bytes)
    {
        std::memcpy(vram_buffer + offset, bytes.data(), bytes.size());
    }

    // Fills `pixels` 32-bit guest pixels from offset with value, value + step, ...
    static void put_vram32(uint32_t offset, int pixels, uint32_t value, uint32_t step = 0)
    {
        for (int i = 0; i < pixels; i++) {
            const uint32_t v = value + step * static_cast<uint32_t>(i);
            std::memcpy(vram_buffer + offset + 4 * i, &v, 4);
        }
    }

    // The bytes of one row of the current surface (empty when there is none).
    static std::vector<uint8_t> surface_row(int row)
    {
        const HeadlessSurface surface = headless_surface();
        if (row >= surface.height) {
            return {};
        }
        const auto begin = surface.bytes.begin() + static_cast<ptrdiff_t>(row) * surface.pitch;
        return std::vector<uint8_t>(begin, begin + surface.width * ((surface.format.bits_per_pixel + 7) / 8));
    }

    // The 32-bit pixel at (x, row) of a 32-bit surface.
    static uint32_t surface_pixel32(int x, int row)
    {
        const HeadlessSurface surface = headless_surface();
        uint32_t value = 0;
        std::memcpy(&value, surface.bytes.data() + static_cast<size_t>(row) * surface.pitch + 4 * x, 4);
        return value;
    }

    // A display of (x + 1) x (y + 1) pixels with modulus, in guest format f (DISP_CONTROL on).
    static void set_mode(uint32_t x, uint32_t y, uint32_t modulus, uint32_t format)
    {
        write_reg(DISP_SIZE, x | (y << 10) | (modulus << 20));
        write_reg(DISP_CONTROL, DISP_CONTROL_ON | (format << 2));
    }
};

constexpr SurfaceFormat HOST_FORMAT_565{16, 0x7E0};
constexpr SurfaceFormat HOST_FORMAT_555{16, 0x3E0};
constexpr SurfaceFormat HOST_FORMAT_24{24, 0xFF00};
constexpr SurfaceFormat HOST_FORMAT_32{32, 0xFF00};

}  // namespace talvo
