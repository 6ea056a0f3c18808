#include "debugger_machine.h"

#include "debugger/command_loop.h"
#include "debugger/views.h"
#include "platform/headless/headless_platform.h"
#include "translator/translator.h"

namespace talvo {

void DebuggerMachine::SetUp()
{
    GuestMachine::SetUp();
    // Guest memory is new for every test, so no translation may survive from the last one.
    ASSERT_TRUE(translator_init());
    debugger_reset();
    set_debugger_step_limit(0);
    headless_set_console(&input, &output);
}

void DebuggerMachine::TearDown()
{
    debugger_reset();
    set_debugger_step_limit(0);
    headless_reset();
    GuestMachine::TearDown();
}

std::string DebuggerMachine::run_script(const std::string& script)
{
    input.str(script);
    input.clear();
    output.str("");
    debugger_open_windows();
    debugger_command_loop();
    return output.str();
}

}  // namespace talvo
