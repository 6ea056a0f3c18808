/*
 * Holds the one pointer through which the core reaches its backend, and polls for the end of a
 * run, asking the end signals first and queued key-ups second.
 */
#include "platform/platform.h"

#include "platform/end_signals.h"

namespace talvo {

const Platform* platform = nullptr;

void install_platform(const Platform* backend) { platform = backend; }

bool key_x_released()
{
    if (end_signal() != 0) {
        return true;
    }
    if (platform == nullptr || platform->windows.next_key_up == nullptr) {
        return false;
    }
    uint32_t key = 0;
    while (platform->windows.next_key_up(WindowId::emulator, &key)) {
        if (key == virtual_key::x) {
            return true;
        }
    }
    return false;
}

}  // namespace talvo
