#pragma once
// Random register writes with a fixed seed, aimed at the registers that change geometry and at
// the bytes around them, with the screen's format changing now and then.
#include <array>
#include <cstdint>
#include <random>

#include "platform/headless/headless_platform.h"
#include "video/video_regs.h"

namespace talvo {

struct HostileWrites {
    std::mt19937 random{0x5EED1234};

    uint32_t pick(uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(random); }

    uint32_t offset()
    {
        static constexpr std::array<uint32_t, 5> registers = {DISP_CONTROL, DISP_START1, DISP_START2,
                                                              DISP_SIZE, SCAN_CONTROL};
        switch (pick(8)) {
        case 0:
            return DISPLAY_REGS_BASE + pick(DISPLAY_REGS_SIZE + 8);
        case 1:
            return random();
        case 2:
            return registers[pick(registers.size())] + pick(7) - 3;
        default:
            return registers[pick(registers.size())];
        }
    }

    // Sizes stay mostly small so that the run stays short; now and then anything at all.
    uint32_t value(uint32_t at)
    {
        const uint32_t v = random();
        if (at == DISP_SIZE && pick(40) != 0) {
            return v & 0xFFF0783F;  // x < 64, y < 32, any modulus and top bits
        }
        return v;
    }

    uint8_t width()
    {
        static constexpr std::array<uint8_t, 4> widths = {8, 16, 32, 64};
        return widths[pick(widths.size())];
    }

    // Every so often the screen changes format or cannot make surfaces.
    void maybe_change_screen()
    {
        if (pick(150) != 0) {
            return;
        }
        static constexpr std::array<SurfaceFormat, 5> formats = {
            SurfaceFormat{16, 0x7E0}, SurfaceFormat{16, 0x3E0}, SurfaceFormat{24, 0xFF00},
            SurfaceFormat{32, 0xFF00}, SurfaceFormat{8, 0}};
        headless_set_host_format(formats[pick(formats.size())]);
        headless_fail_surfaces(pick(6) == 0);
    }

    // One write; returns its offset.
    uint32_t write_one()
    {
        maybe_change_screen();
        const uint32_t at = offset();
        video_regs_io(at, value(at), width(), false);
        return at;
    }
};

}  // namespace talvo
