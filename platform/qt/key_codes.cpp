/*
 * Translates a Qt key to a virtual-key code by ranges first, then by a linear search of a table,
 * with one shared code for whatever is left.
 */
#include "platform/qt/key_codes.h"

#include <Qt>

namespace talvo {

namespace {

struct KeyCode {
    int qt_key;
    uint32_t virtual_key;
};

// Return and the keypad's Enter share 0x0D, so callers cannot tell them apart.
constexpr KeyCode named_keys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},     {Qt::Key_Shift, 0x10},    {Qt::Key_Control, 0x11},
    {Qt::Key_Alt, 0x12},       {Qt::Key_Pause, 0x13},    {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, 0x1B},    {Qt::Key_Space, 0x20},    {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},      {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},      {Qt::Key_Up, 0x26},       {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},      {Qt::Key_Insert, 0x2D},   {Qt::Key_Delete, 0x2E},
};

}  // namespace

uint32_t virtual_key_for(int qt_key)
{
    // Letters and digits share their codes with their upper-case characters.
    if ((qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) || (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9)) {
        return static_cast<uint32_t>(qt_key);
    }
    // Both numberings run without gaps here, so the offset from F1 carries over: F5 gives 0x70 + 4
    // = 0x74.
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) {
        return 0x70 + static_cast<uint32_t>(qt_key - Qt::Key_F1);
    }
    for (const KeyCode& key : named_keys) {
        if (key.qt_key == qt_key) {
            return key.virtual_key;
        }
    }
    return VK_UNMAPPED;
}

}  // namespace talvo
