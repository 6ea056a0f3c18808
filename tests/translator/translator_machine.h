#pragma once
// A guest machine for translator tests: the GuestMachine fixture plus an emptied translator, a
// message box that is recorded instead of printed, and runs of the same guest program on each of
// the three engines (x86-64 backend, portable backend, interpreter tree alone) with the results
// captured for comparison.
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "support/guest_machine.h"
#include "translator/translator.h"

namespace talvo {

enum class Engine { x86_64, portable, interpreter };

std::string engine_name(Engine engine);
// The engines this host can run: the interpreter tree, the portable backend, and on x86-64 hosts
// the x86-64 backend.
std::vector<Engine> available_engines();

// Everything a run can change: registers, stop flag, report lines, and guest memory (as one hash
// per 4 KiB page of every row with storage, so that a difference can be located).
struct MachineState {
    CpuContext cpu;
    uint8_t stop_flag;
    std::vector<std::string> log;
    std::vector<std::string> message_boxes;
    std::vector<uint64_t> page_hashes;
};

struct GuestData {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

// A guest program: code at code_address, data, a starting register state. It has finished when
// pc reaches end_pc at a block boundary (end_pc holds a branch to itself) or the stop flag is set.
struct GuestProgram {
    uint32_t code_address = 0x8C010000;
    std::vector<uint16_t> code;
    std::vector<GuestData> data;
    CpuContext initial{};
    uint32_t end_pc = 0;
    uint64_t max_blocks = 100000;
};

class TranslatorMachine : public GuestMachine {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::vector<std::string>& message_boxes();

    // Runs on one engine with block semantics: the interpreter engine checks the stop flag and
    // end_pc only after block-ending instructions, as the run loop does between blocks.
    static void run_blocks(Engine engine, uint32_t end_pc, uint64_t max_blocks);
    // Fresh memory and an empty translator, the program loaded.
    static void load_program(const GuestProgram& program);
    // Fresh memory with the program loaded; the translator keeps its blocks.
    static void reload_program(const GuestProgram& program);
    // The program loaded, run on the engine, the result captured.
    static MachineState run_program(const GuestProgram& program, Engine engine);
    // The same after a first run_program on that engine, with its translations kept: every block
    // exit whose successor was translated in the first run is now linked.
    static MachineState run_program_again(const GuestProgram& program, Engine engine);
    static MachineState capture_state();
};

// The interpreter tree alone, with the run loop's block boundaries.
void interpret_blocks(uint32_t end_pc, uint64_t max_blocks);
// Whether the instruction ends a translated block (branches, RTS, RTE, TRAPA, JMP, JSR, illegal).
bool ends_block(uint16_t opcode);

// Reports every difference as a test failure, each line naming the label.
void expect_same_state(const MachineState& expected, const MachineState& actual, const std::string& label,
                       bool compare_log = true);

// A branch to itself and its NOP slot: where a test program ends.
constexpr uint16_t BRA_SELF = 0xAFFE;
constexpr uint16_t NOP = 0x0009;

// Three blocks in an endless loop, each adding 1 to its own register, apart in memory:
//   A:      ADD #1,R1; BRA A+0x20; NOP
//   A+0x20: ADD #1,R2; BRA A+0x40; NOP
//   A+0x40: ADD #1,R3; BRA A; NOP
std::vector<uint16_t> three_block_loop_code();

}  // namespace talvo
