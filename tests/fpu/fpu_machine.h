#pragma once
// A guest machine for floating-point tests: runs single instructions at a fixed address and
// checks whole before/after pictures of the register file, FPSCR, FPUL, T and the report.
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/guest_machine.h"

namespace talvo {

// FPSCR fields, written out here rather than taken from the code under test.
namespace fpscr {
constexpr uint32_t RTZ = 0x00000001;  // RM = 01
constexpr uint32_t DN = 0x00040000;
constexpr uint32_t PR = 0x00080000;
constexpr uint32_t SZ = 0x00100000;
constexpr uint32_t FR = 0x00200000;
constexpr uint32_t ENABLE_I = 0x080;
constexpr uint32_t ENABLE_U = 0x100;
constexpr uint32_t ENABLE_O = 0x200;
constexpr uint32_t ENABLE_Z = 0x400;
constexpr uint32_t ENABLE_V = 0x800;
// Cause bit together with its flag bit.
constexpr uint32_t I = 0x00001004;
constexpr uint32_t U = 0x00002008;
constexpr uint32_t O = 0x00004010;
constexpr uint32_t Z = 0x00008020;
constexpr uint32_t V = 0x00010040;
constexpr uint32_t E = 0x00020000;
constexpr uint32_t CAUSE = 0x0003F000;
}  // namespace fpscr

constexpr uint32_t bits_of(float v) { return std::bit_cast<uint32_t>(v); }
constexpr uint32_t hi_of(double v) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(v) >> 32); }
constexpr uint32_t lo_of(double v) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(v)); }

// One instruction with its starting state and every effect expected of it. Slots are absolute
// indices into the 32-slot file. FPSCR afterwards is expected to be the starting value with the
// cause field cleared and `conditions` added, unless `fpscr_after` says otherwise.
struct FpuCase {
    const char* name;
    uint16_t opcode;
    uint32_t fpscr = 0;
    std::vector<std::pair<int, uint32_t>> slots = {};
    std::vector<std::pair<int, uint32_t>> expect = {};  // slots that change
    uint32_t conditions = 0;
    bool report = false;
    int t_before = 0;
    int t_after = -1;  // -1: T must keep t_before
    uint32_t fpul = 0xDEADBEEF;
    std::optional<uint32_t> fpul_after = std::nullopt;
    std::optional<uint32_t> fpscr_after = std::nullopt;
};

class FpuMachine : public GuestMachine {
protected:
    static constexpr uint32_t CODE = 0x8C010000;
    static constexpr uint32_t REPORT_LINE_ADDRESS = CODE + 2;

    void SetUp() override;

    // Every slot gets a distinct normal pattern, so an unexpected write shows.
    static uint32_t filler(int slot) { return 0x5A5A0000u | static_cast<uint32_t>(slot); }

    // Runs one opcode through the interpreter tree with pc at CODE.
    static void execute(uint16_t opcode);
    static bool reported();
    static void check(const FpuCase& c);
};

}  // namespace talvo
