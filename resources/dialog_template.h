#pragma once
// A dialog layout as data: the dialog's size and each control's kind, text and rectangle in
// dialog units (a quarter of the font's average character width horizontally, an eighth of its
// height vertically), so that a front end can scale the layout to whatever font it uses.
#include <span>

namespace talvo {

enum class ControlKind {
    DefaultButton,  // pressed by Enter
    Button,
    Label,
    Edit,           // one line, scrolls horizontally
    ReadOnlyEdit,   // disabled: shows text the program sets
    CheckBox,
    VerticalScrollBar,
    ListBox,        // one line per item, in the order added, with a vertical scroll bar
};

struct DialogControl {
    int id;            // the control number; 0 for labels nobody refers to
    const char* name;  // object name of the widget, for code and tests
    ControlKind kind;
    const char* text;
    int x, y, width, height;
};

struct DialogTemplate {
    const char* title;
    int width, height;
    std::span<const DialogControl> controls;
};

}  // namespace talvo
