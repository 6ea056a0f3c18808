#pragma once
// The debugger's four modeless windows: "Registers", "Debugger" (with the command box), "Data"
// (with its scroll bar) and "Messages" (with the message list). Each layout is in dialog units of
// its own font and placed relative to the top-left corner of its owner, the emulator window; the
// views are drawn in pixels over the rectangle given here.
#include "resources/dialog_template.h"

namespace talvo {

// Control numbers the windows' code refers to.
constexpr int DEBUGGER_COMMAND_BOX = 1000;
constexpr int MESSAGES_LIST = 1001;
constexpr int DATA_SCROLL_BAR = 1005;

// The Data scroll bar never moves: it only offers its arrows and page areas.
constexpr int DATA_SCROLL_MINIMUM = 0;
constexpr int DATA_SCROLL_MAXIMUM = 10;
constexpr int DATA_SCROLL_POSITION = 5;

struct DebuggerDialogLayout {
    DialogTemplate dialog;
    int x, y;                 // dialog units from the owner's top-left corner
    const char* font_family;  // the font the dialog units are measured in
    int font_points;
    bool fixed_pitch_font;
    int view_width, view_height;  // pixels of the black view rectangle at (0, 0); 0 when none
    // The part of the layout, in dialog units from (0, 0), that the view covers: the controls
    // beside the view start at these edges (the command box below the code view, the scroll bar
    // right of the data view). A window is laid out so that this part is exactly the view's
    // pixels, whatever font its dialog units are measured in.
    int view_units_width, view_units_height;
};

inline constexpr DialogControl debugger_controls[] = {
    {DEBUGGER_COMMAND_BOX, "command_box", ControlKind::Edit, "", 0, 169, 207, 13},
};

inline constexpr DialogControl data_controls[] = {
    {DATA_SCROLL_BAR, "scroll_bar", ControlKind::VerticalScrollBar, "", 240, 0, 9, 95},
};

inline constexpr DialogControl messages_controls[] = {
    {MESSAGES_LIST, "message_list", ControlKind::ListBox, "", 1, 1, 228, 94},
};

inline constexpr DebuggerDialogLayout registers_window_layout = {
    {"Registers", 149, 171, {}}, 0, 0, "Courier New", 10, true, 300, 350, 149, 171};

inline constexpr DebuggerDialogLayout debugger_window_layout = {
    {"Debugger", 208, 182, debugger_controls}, 202, 0, "MS Sans Serif", 8, false, 310, 275, 207, 169};

inline constexpr DebuggerDialogLayout data_window_layout = {
    {"Data", 249, 95, data_controls}, 240, 250, "MS Sans Serif", 8, false, 360, 155, 240, 95};

inline constexpr DebuggerDialogLayout messages_window_layout = {
    {"Messages", 229, 95, messages_controls}, 0, 250, "MS Sans Serif", 8, false, 0, 0, 0, 0};

}  // namespace talvo
