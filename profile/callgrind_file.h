#pragma once
// A guest profile in the callgrind format (events: Ir, positions: instr line), as callgrind's own
// readers take it: callgrind_annotate and KCachegrind.
//
// Functions come from the ELF's symbol table. Code that no function symbol covers (all of an
// IP.BIN program, which has none) is split at the program's entry and at every call target seen:
// each of those starts a function named by its address, up to the next one.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "profile/call_tree.h"
#include "profile/program_symbols.h"

namespace talvo {

struct ProfileContents {
    const std::unordered_map<uint32_t, uint64_t>* costs = nullptr;  // per instruction address
    CallEdges edges;
    const ProgramSymbols* symbols = nullptr;  // nullptr: no ELF
    uint32_t entry = 0;
    std::string object;   // the program file, for ob=
    std::string command;  // for cmd:
};

std::string callgrind_text(const ProfileContents& contents);

}  // namespace talvo
