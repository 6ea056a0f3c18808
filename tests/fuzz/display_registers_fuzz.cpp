// The display registers as a guest program writes them: the input is a list of writes, 8 bytes
// each (offset in the register block, width, a redraw flag, the value), with the screen's pixel
// format chosen by the first byte. After each write marked so, the frame the registers describe
// is drawn, which must stay inside video memory and the surface; the surface must match what
// the display says of itself.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_machine.h"
#include "platform/headless/headless_platform.h"
#include "video/display.h"
#include "video/video_regs.h"

using namespace talvo;

namespace {

constexpr SurfaceFormat formats[] = {{32, 0xFF00}, {16, 0x7E0}, {16, 0x3E0}, {24, 0xFF00}, {8, 0}};
constexpr uint8_t widths[] = {8, 16, 32, 64};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_machine_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    display_reset();
    headless_reset();
    video_regs_reset();
    video_regs_start_values();
    headless_set_host_format(formats[data[0] % std::size(formats)]);
    headless_fail_surfaces((data[0] & 0x80) != 0);
    display_create(480, 640);

    for (size_t at = 1; at + 8 <= size; at += 8) {
        const uint8_t* write = data + at;
        // Mostly inside the display register block; a top bit set reaches the whole handler.
        const uint32_t low = write[0] | (write[1] & 0x7F) << 8;
        const uint32_t offset = (write[1] & 0x80) != 0 ? low : DISPLAY_REGS_BASE + low % (DISPLAY_REGS_SIZE + 8);
        const uint8_t width = widths[write[2] & 3];
        const uint32_t value = write[4] | write[5] << 8 | write[6] << 16 | static_cast<uint32_t>(write[7]) << 24;
        video_regs_io(offset, value, width, false);
        if ((write[3] & 1) != 0) {
            display_redraw();
        }
        if ((write[3] & 2) != 0) {
            video_regs_io(offset, 0, width, true);
        }
        FUZZ_CHECK(bytes_per_pixel == 2 || bytes_per_pixel == 4);
        FUZZ_CHECK(display_exists() == headless_surface_exists());
        if (display_exists()) {
            const HeadlessSurface surface = headless_surface();
            FUZZ_CHECK(surface.width <= 2048 && surface.height <= 4096);
        }
    }
    display_redraw();
    display_reset();
    return 0;
}
