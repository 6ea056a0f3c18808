#include "debugger/command_loop.h"

#include <algorithm>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "cpu/interpreter.h"
#include "debugger/commands.h"
#include "debugger/views.h"
#include "platform/end_signals.h"
#include "platform/platform.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"
#include "video/display.h"

namespace talvo {

namespace {

uint64_t step_limit = 0;

void act_on_key(uint32_t key, CommandLoopState& loop)
{
    switch (key) {
    case virtual_key::f7: loop.pending = PendingAction::step; break;
    case virtual_key::f8: loop.pending = PendingAction::step_over; break;
    case virtual_key::f5: loop.pending = PendingAction::run; break;
    case virtual_key::enter: execute_command_box(loop); break;
    default: break;
    }
}

// Takes the next waiting key-up of the four windows the loop listens to (not Registers), in the
// order Messages, Debugger, Data, emulator; a scroll of the Data window is dispatched on the way.
bool next_key_up(uint32_t* key)
{
    const auto& windows = platform->windows;
    if (windows.next_key_up(WindowId::messages, key) || windows.next_key_up(WindowId::debugger, key)) {
        return true;
    }
    for (int code = 0; platform->debugger.next_scroll(&code);) {
        scroll_data_view(code);
    }
    return windows.next_key_up(WindowId::data, key) || windows.next_key_up(WindowId::emulator, key);
}

// Every waiting message, while the guest is not running: keys set the pending action (a later
// one overrides an earlier one), Enter executes the command box.
void take_messages(CommandLoopState& loop)
{
    for (uint32_t key = 0; next_key_up(&key);) {
        act_on_key(key, loop);
    }
}

// Every waiting message while the guest runs: true when any key-up came, which ends the run;
// the key itself is not acted on. A stop asked for at the console (Ctrl-C) counts as a key-up,
// and so does SIGINT or SIGTERM, which then ends the command loop too.
bool key_up_ends_run()
{
    bool seen = platform->debugger.take_stop_request() || end_signal() != 0;
    for (uint32_t key = 0; next_key_up(&key);) {
        seen = true;
    }
    return seen;
}

// Steps until PC = target or stop_flag, a breakpoint (after the first step), a key-up (looked at
// every batch) or the step limit.
void step_until(uint32_t target)
{
    uint64_t steps = 0;
    uint32_t until_check = RUN_BATCH_STEPS;
    while (cpu.pc != target && stop_flag == 0) {
        if ((step_limit != 0 && steps == step_limit) || (steps != 0 && stops_before(cpu.pc))) {
            break;
        }
        core_step();
        steps++;
        if (--until_check == 0) {
            until_check = RUN_BATCH_STEPS;
            if (key_up_ends_run()) {
                break;
            }
        }
    }
}

void perform(const CommandLoopState& loop)
{
    switch (loop.pending) {
    case PendingAction::step: debugger_step(); break;
    case PendingAction::step_over: debugger_step_over(); break;
    case PendingAction::run_to: debugger_run_to(loop.run_to_target); break;
    case PendingAction::run: debugger_run(); break;
    case PendingAction::none: break;
    }
}

}  // namespace

bool is_call_instruction()
{
    const uint32_t op = fetch_opcode();
    return (op & 0xF000) == 0xB000 || ((op & 0xF000) == 0 && (op & 0xF) == 3) ||
           ((op & 0xF000) == 0x4000 && (op & 0xF) == 0xB);
}

void debugger_step()
{
    core_step();
    debugger_refresh();
}

void debugger_step_over()
{
    const uint32_t target = cpu.pc + 4;
    clear_stop();
    if (is_call_instruction()) {
        step_until(target);
    } else {
        core_step();
    }
    debugger_refresh();
}

void debugger_run_to(uint32_t target)
{
    clear_stop();
    step_until(target);
    debugger_refresh();
}

void debugger_run()
{
    clear_stop();
    uint64_t steps_left = step_limit;
    do {
        const uint32_t batch = step_limit != 0 ? static_cast<uint32_t>(std::min<uint64_t>(RUN_BATCH_STEPS, steps_left))
                                               : RUN_BATCH_STEPS;
        uint32_t count = 0;
        do {
            core_step();
            count++;
            if (stops_before(cpu.pc)) {
                request_stop(StopReason::breakpoint);  // before the breakpoint's instruction
            }
        } while (count < batch && stop_flag == 0);
        if (step_limit != 0 && (steps_left -= count) == 0) {
            request_stop(StopReason::block_limit);
        }
        display_redraw();
        if (key_up_ends_run()) {
            request_stop(StopReason::debugger_stop);
        }
    } while (stop_flag == 0);
    debugger_refresh();
    clear_stop();
}

void debugger_command_loop()
{
    CommandLoopState loop;
    debugger_refresh();
    // SIGINT and SIGTERM end the loop as the X command does (the console's own Ctrl-C aside).
    while (!loop.exit_request && end_signal() == 0) {
        take_messages(loop);
        if (loop.pending == PendingAction::none) {
            // Nothing to do: wait for the user instead of polling.
            if (!loop.exit_request && end_signal() == 0) {
                platform->debugger.wait_for_input();
            }
            continue;
        }
        perform(loop);
        loop.pending = PendingAction::none;
        // The guest's exit call ends the session as X does; the shell takes the guest's code.
        if (guest_exit_requested()) {
            loop.exit_request = true;
        }
    }
}

void set_debugger_step_limit(uint64_t steps) { step_limit = steps; }

bool debugger_windows_available()
{
    const DebuggerWindows& d = platform->debugger;
    return d.open != nullptr && d.set_shown != nullptr && d.activate != nullptr && d.show_view != nullptr &&
           d.append_message != nullptr && d.command_text != nullptr && d.clear_command != nullptr &&
           d.next_scroll != nullptr && d.wait_for_input != nullptr && d.take_stop_request != nullptr;
}

}  // namespace talvo
