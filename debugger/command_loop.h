#pragma once
// The debugger's command loop: key-ups of the Messages, Debugger, Data and emulator windows
// drive the guest one core_step at a time until the X command.
#include <cstdint>

namespace talvo {

// Steps in one batch of a run (F5), between two redraws and looks at the key-ups. Step-over and
// run-to look at the key-ups as often.
constexpr uint32_t RUN_BATCH_STEPS = 300001;

// Runs until the X command; the views are refreshed after every action.
void debugger_command_loop();

// Whether the opcode at PC is treated as a call by step-over (F8): BSR, BSRF, JSR, and every
// other opcode with the same nibbles (BRAF, JMP, TAS.B, PREF, the cache hints, MOVCA.L, ...).
bool is_call_instruction();

// The actions, as the keys and the G command start them.
void debugger_step();                   // F7: one instruction
void debugger_step_over();              // F8
void debugger_run_to(uint32_t target);  // G address
void debugger_run();                    // F5, G

// The most steps that a run, a run-to or a step-over takes before it ends as if stopped; 0 (the
// default) means no limit. Without windows no key-up can end a run, so --max-blocks sets this.
void set_debugger_step_limit(uint64_t steps);

// Whether the platform offers every routine of the debugger's windows.
bool debugger_windows_available();

}  // namespace talvo
