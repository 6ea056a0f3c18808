#pragma once
// A guest machine with the debugger's windows on the headless console: the translator ready for
// core_step, the debugger's state fresh, and the console reading a script and writing to a
// string.
#include <sstream>
#include <string>

#include "support/guest_machine.h"

namespace talvo {

class DebuggerMachine : public GuestMachine {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the windows and runs the command loop on the console lines of `script` (the end of
    // the script acts as X). Returns what the console printed.
    std::string run_script(const std::string& script);

    std::istringstream input;
    std::ostringstream output;
};

}  // namespace talvo
