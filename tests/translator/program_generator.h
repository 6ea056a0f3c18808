#pragma once
// Random guest programs drawn from the instruction list: every legal instruction can appear,
// branches always go forward (so every program ends), and each register-based branch gets its
// target from a literal loaded just before it. Illegal opcodes never appear.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "translator/translator.h"
#include "translator_machine.h"

namespace talvo {

struct GeneratedProgram {
    GuestProgram program;
    // A memory or FPU instruction sits in a JMP/JSR delay slot: its reports name the branch's
    // address in translated code and the slot's address in the interpreter.
    bool jump_slot_may_report = false;
};

GeneratedProgram generate_program(uint32_t seed, int units);
// The same with, among the random units, the instructions of one shortcut of the x86-64 backend
// (translator/shortcuts.inc) standing together as the backend looks for them, with the operands
// where it may go wrong: immediates and displacements that are negative, zero and largest, the
// same register in two roles, addresses at the ends of pages, of Program RAM and past them and in
// other mirrors, T set and clear.
GeneratedProgram generate_shortcut_program(uint32_t seed, Shortcut shortcut, int units);

// Every shortcut of the list, for the tests that put each through its generator, and the name of
// each such test.
std::vector<Shortcut> every_shortcut();
std::string shortcut_test_name(const ::testing::TestParamInfo<Shortcut>& info);

// Block-ending instructions of the list that the generator does not know how to aim (a new one
// needs a rule here before random programs can use it).
std::vector<std::string> unaimed_branches();

}  // namespace talvo
