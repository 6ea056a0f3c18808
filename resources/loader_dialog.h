/*
 * Holds the dialog as constant data in dialog units, with no behaviour of its own. The template at
 * the end ties the title and size to the control table, and the numbers above the table let code
 * find a control without relying on its position.
 */
#pragma once
// The "Loader" dialog: where the user names IP.BIN and picks the options of a boot.
#include "resources/dialog_template.h"

namespace talvo {

// Control numbers the dialog's code refers to.
constexpr int LOADER_RUN = 1;
constexpr int LOADER_EXIT = 2;
constexpr int LOADER_BROWSE = 1006;
constexpr int LOADER_PROGRAM_FILE = 1007;
constexpr int LOADER_SCRAMBLED = 1008;
constexpr int LOADER_DEBUGGER = 1009;
constexpr int LOADER_IP_BIN_PATH = 1010;
constexpr int LOADER_CHECK_IP_BIN = 1011;
// The one label with a number of its own, so code can refer to it; the other labels use 0.
constexpr int LOADER_CPU_CORE_NAME = 1013;

// Each row ends in x, y, width, height: Run spans 19 to 69 across and 126 to 140 down, inside the
// 255 by 154 dialog.
inline constexpr DialogControl loader_controls[] = {
    {LOADER_RUN, "run", ControlKind::DefaultButton, "Run", 19, 126, 50, 14},
    {LOADER_EXIT, "exit", ControlKind::Button, "Exit", 165, 126, 50, 14},
    {0, "ip_bin_label", ControlKind::Label, "IP.BIN File", 13, 6, 34, 8},
    {LOADER_IP_BIN_PATH, "ip_bin_path", ControlKind::Edit, "", 13, 21, 105, 11},
    {LOADER_BROWSE, "browse", ControlKind::Button, "Browse", 123, 21, 50, 11},
    {0, "program_file_label", ControlKind::Label, "Program File", 13, 43, 40, 8},
    {LOADER_PROGRAM_FILE, "program_file", ControlKind::ReadOnlyEdit, "", 13, 56, 105, 13},
    {LOADER_SCRAMBLED, "scrambled", ControlKind::CheckBox, "Scrambled", 191, 56, 50, 8},
    {LOADER_DEBUGGER, "debugger", ControlKind::CheckBox, "Debugger", 13, 86, 64, 9},
    {LOADER_CHECK_IP_BIN, "check_ip_bin", ControlKind::Button, "Check IP.BIN", 124, 56, 48, 11},
    {0, "exit_hint", ControlKind::Label, "Press X to exit emulation", 11, 111, 78, 8},
    {0, "cpu_core_label", ControlKind::Label, "CPU Core", 136, 74, 32, 8},
    {LOADER_CPU_CORE_NAME, "cpu_core_name", ControlKind::Label, "Dynamic Interpreter", 135, 86, 62, 8},
};

// The span takes its length from the array, so an added row needs no count changed here.
inline constexpr DialogTemplate loader_dialog_template = {"Loader", 255, 154, loader_controls};

}  // namespace talvo
