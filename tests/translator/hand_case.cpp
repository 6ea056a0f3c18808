/*
 * Turns a table entry into a guest program, runs it and compares what it leaves with the listed
 * values. The interpreter runs first and its state becomes the reference for the other engines.
 * Memory is checked by reading the guest's live memory, so each run's values are checked before
 * the next run starts.
 */
#include "hand_case.h"

#include <gtest/gtest.h>

#include "memory/memory_access.h"

namespace talvo {

namespace {

uint32_t* field(CpuContext& c, Reg reg)
{
    // R0 to R15 come first in Reg, so their enum values index r directly.
    const int index = static_cast<int>(reg);
    if (index < 16) {
        return &c.r[index];
    }
    switch (reg) {
    case Reg::SR: return &c.sr;
    case Reg::PR: return &c.pr;
    case Reg::PC: return &c.pc;
    case Reg::VBR: return &c.vbr;
    case Reg::SPC: return &c.spc;
    case Reg::SSR: return &c.ssr;
    case Reg::GBR: return &c.gbr;
    default: return &c.pc;
    }
}

std::string reg_name(Reg reg)
{
    // Must keep the order of Reg, whose value is the index.
    static const char* names[] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",  "R6",  "R7",  "R8",  "R9",  "R10", "R11",
                                  "R12", "R13", "R14", "R15", "SR", "PR", "PC", "VBR", "SPC", "SSR", "GBR"};
    return names[static_cast<int>(reg)];
}

}  // namespace

// Opcodes are two bytes: 8 of them at 0x8C010000 give 0x8C010010, where program_of puts the branch
// to itself.
uint32_t end_of(const HandCase& c) { return c.code_address + 2 * static_cast<uint32_t>(c.code.size()); }

GuestProgram program_of(const HandCase& c)
{
    GuestProgram p;
    p.code_address = c.code_address;
    p.code = c.code;
    p.code.push_back(BRA_SELF);
    p.code.push_back(NOP);
    // Lowest byte first: 0x80008222 becomes 22 82 00 80 at rising addresses.
    for (const Word& w : c.memory_before) {
        p.data.push_back(GuestData{w.address, {static_cast<uint8_t>(w.value), static_cast<uint8_t>(w.value >> 8),
                                               static_cast<uint8_t>(w.value >> 16), static_cast<uint8_t>(w.value >> 24)}});
    }
    p.initial = CpuContext{};
    p.initial.sr = RESET_SR;
    p.initial.fpscr = RESET_FPSCR;
    for (const RegValue& v : c.before) {
        *field(p.initial, v.reg) = v.value;
    }
    // Set after the listed registers, so a PC among them has no effect.
    p.initial.pc = c.code_address;
    p.end_pc = end_of(c);
    p.max_blocks = 1000;
    return p;
}

void expect_values(const HandCase& c, const MachineState& state, const std::string& label)
{
    // A copy, because field() needs a context it can hand out pointers into.
    CpuContext after = state.cpu;
    bool pc_listed = false;
    for (const RegValue& v : c.after) {
        EXPECT_EQ(v.value, *field(after, v.reg)) << label << ": " << reg_name(v.reg);
        pc_listed = pc_listed || v.reg == Reg::PC;
    }
    if (!pc_listed) {
        EXPECT_EQ(end_of(c), after.pc) << label << ": PC";
    }
    for (const Word& w : c.memory_after) {
        EXPECT_EQ(w.value, read32(w.address)) << label << ": word at " << std::hex << w.address;
    }
    // An empty list means the reports are not compared here, not that there must be none.
    if (!c.log_after.empty()) {
        EXPECT_EQ(c.log_after, state.log) << label << ": report lines";
    }
}

MachineState HandCaseMachine::run_on_every_engine(const HandCase& c)
{
    const GuestProgram program = program_of(c);
    const MachineState reference = run_program(program, Engine::interpreter);
    expect_values(c, reference, engine_name(Engine::interpreter));
    for (Engine engine : available_engines()) {
        if (engine != Engine::interpreter) {
            const MachineState state = run_program(program, engine);
            expect_values(c, state, engine_name(engine));
            expect_same_state(reference, state, engine_name(engine) + " against the interpreter tree");
        }
    }
    return reference;
}

#if TALVO_X86_64
TranslatorCounts HostStateMachine::expect_same_when_linked(const HandCase& c, const MachineState& reference)
{
    const GuestProgram program = program_of(c);
    run_program(program, Engine::x86_64);
    // Taken before the second run, so that the counts are those of the run that made the blocks.
    const TranslatorCounts first_run = translator_counts();
    const MachineState linked = run_program_again(program, Engine::x86_64);
    expect_values(c, linked, "x86-64 backend with linked blocks");
    expect_same_state(reference, linked, "x86-64 backend with linked blocks");
    return first_run;
}
#endif

}  // namespace talvo
