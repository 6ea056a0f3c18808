#pragma once
// A guest machine for the remote debugger's tests: the GuestMachine fixture with an emptied
// translator, and no breakpoint or watchpoint left behind for the next test.
#include "support/guest_machine.h"

namespace talvo {

class RemoteMachine : public GuestMachine {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace talvo
