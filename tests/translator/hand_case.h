#pragma once
// Hand-written guest snippets with the values they must leave, run on every engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "translator_machine.h"

namespace talvo {

enum class Reg : int { R0, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12, R13, R14, R15, SR, PR, PC, VBR, SPC, SSR, GBR };

struct RegValue {
    Reg reg;
    uint32_t value;
};

struct Word {
    uint32_t address;
    uint32_t value;
};

struct HandCase {
    std::string name;
    std::vector<uint16_t> code;  // a branch to itself is appended: the program ends there
    std::vector<RegValue> before;
    std::vector<Word> memory_before;
    std::vector<RegValue> after;  // PC defaults to the end of the code
    std::vector<Word> memory_after = {};
    std::vector<std::string> log_after = {};
    uint32_t code_address = 0x8C010000;
};

GuestProgram program_of(const HandCase& c);
uint32_t end_of(const HandCase& c);
// Checks the listed values after a run; failures name the case and the engine.
void expect_values(const HandCase& c, const MachineState& state, const std::string& label);

// The fixture of a table of hand cases.
class HandCaseMachine : public TranslatorMachine, public ::testing::WithParamInterface<HandCase> {
protected:
    // Runs the case on every engine: each must leave the listed values and the interpreter
    // tree's state, which is returned.
    static MachineState run_on_every_engine(const HandCase& c);
};

// The same, and on the x86-64 backend once more with the blocks of its first run kept, so that
// their exits are linked.
class HostStateMachine : public HandCaseMachine {
protected:
#if TALVO_X86_64
    // The linked run must leave the listed values and the reference state. Returns the counts of
    // the first run, which made the blocks.
    static TranslatorCounts expect_same_when_linked(const HandCase& c, const MachineState& reference);
#endif
};

// Names the case in test output.
inline void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

}  // namespace talvo
