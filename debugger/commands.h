#pragma once
// The command box of the Debugger window: the text typed there, executed on Enter.
#include <cstdint>
#include <string>

namespace talvo {

// What the command loop does next, set by keys and commands.
enum class PendingAction { none, step, step_over, run_to, run };

struct CommandLoopState {
    bool exit_request = false;
    PendingAction pending = PendingAction::none;
    uint32_t run_to_target = 0;
};

// Longest text read from the command box, and longest word a command takes (first word, the D
// command's second word, the R command's register name); longer words are refused.
constexpr size_t COMMAND_TEXT_LENGTH = 99;
constexpr size_t COMMAND_WORD_LENGTH = 11;

// Executes one command line as typed (upper-cased here; its first character chooses):
// F, Z, W, X, S, G, D, E, R, B. A missing or refused word or value makes the command do nothing.
void execute_command(const std::string& text, CommandLoopState& loop);
// Enter in the command box: reads the box, executes it, and empties the box whatever it held.
void execute_command_box(CommandLoopState& loop);

// Sets the register `name` (upper case) to value: T, I, Q, M (the SR bits), SR, GBR, VBR, SPC,
// SSR, SGR, DBR, PR, MACH, MACL, FPUL, FPSCR, PC, or R0-R15. False when nothing matched.
bool set_register_by_name(const std::string& name, uint32_t value);

}  // namespace talvo
