/*
 * Empties breakpoints and watchpoints before and after each test, with watchpoints_changed()
 * following each watchpoint clearing, all inside the base fixture's own setup and teardown.
 */
#include "remote_machine.h"

#include "base/run_flags.h"
#include "memory/watchpoints.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"

namespace talvo {

void RemoteMachine::SetUp()
{
    GuestMachine::SetUp();
    clear_watchpoints();
    watchpoints_changed();
    clear_breakpoints();
    ASSERT_TRUE(translator_init());
    set_block_limit(0);
}

void RemoteMachine::TearDown()
{
    clear_breakpoints();
    clear_watchpoints();
    watchpoints_changed();
    interrupt_request = 0;
    GuestMachine::TearDown();
}

}  // namespace talvo
