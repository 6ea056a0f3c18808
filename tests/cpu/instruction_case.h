#pragma once
// Table-driven instruction tests: a state before, code, and the state expected after running
// one instruction (a delayed branch runs its slot itself).
#include <cstdint>
#include <string>
#include <vector>

namespace talvo {

enum Field : int {
    R0, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12, R13, R14, R15,
    T, S, Q, M, SR, MACH, MACL, PR, GBR, VBR, SSR, SPC, DBR, SGR, PC, FPUL, FPSCR,
};

struct Setting {
    Field field;
    uint32_t value;
};

struct MemoryWord {
    uint32_t address;
    uint32_t value;
};

struct InstructionCase {
    std::string name;
    std::vector<uint16_t> code;  // placed at CODE_ADDRESS; the first one is executed
    std::vector<Setting> before;
    std::vector<Setting> after;  // PC defaults to CODE_ADDRESS + 2 when not listed
    std::vector<MemoryWord> memory_before = {};
    std::vector<MemoryWord> memory_after = {};
};

constexpr uint32_t CODE_ADDRESS = 0x8C001000;

void apply_setting(const Setting& setting);
uint32_t read_field(Field field);
std::string field_name(Field field);

// Runs one case on a fresh machine (the caller's fixture) and reports every difference.
void run_instruction_case(const InstructionCase& c);

}  // namespace talvo
