#pragma once
// Virtual-key codes for the keys of a Qt key event. The system acts on X, F5, F7, F8 and Enter,
// but a debugger run ends on the release of any key, so every key gets a code.
#include <cstdint>

namespace talvo {

// The code of a Qt::Key; keys without a code of their own get VK_UNMAPPED.
uint32_t virtual_key_for(int qt_key);

constexpr uint32_t VK_UNMAPPED = 0xFF;

}  // namespace talvo
