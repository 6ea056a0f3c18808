/*
 * Runs one table-driven instruction test on the shared cpu and guest memory. The case's code and
 * memory words are written first, then the registers are zeroed and set, one interp_execute call
 * follows, and the listed registers and words are compared. A field names either a whole register
 * or a single flag of SR, and the helpers resolve which. Memory isn't cleared here between cases,
 * so a case has to list the words it depends on.
 */
#include "instruction_case.h"

#include <gtest/gtest.h>

#include "cpu/cpu_context.h"
#include "cpu/interpreter.h"
#include "memory/memory_access.h"

namespace talvo {

namespace {

uint32_t* register_of(Field field)
{
    // Relies on R0 to R15 being the first 16 values of Field, in register order.
    if (field <= R15) return &cpu.r[field];
    switch (field) {
    case SR: return &cpu.sr;
    case MACH: return &cpu.mach;
    case MACL: return &cpu.macl;
    case PR: return &cpu.pr;
    case GBR: return &cpu.gbr;
    case VBR: return &cpu.vbr;
    case SSR: return &cpu.ssr;
    case SPC: return &cpu.spc;
    case DBR: return &cpu.dbr;
    case SGR: return &cpu.sgr;
    case PC: return &cpu.pc;
    case FPUL: return &cpu.fpul;
    case FPSCR: return &cpu.fpscr;
    // Reached for the T, S, Q and M flags, which have no word of their own; callers must ask
    // sr_bit first, as they dereference the result.
    default: return nullptr;
    }
}

uint32_t sr_bit(Field field)
{
    switch (field) {
    case T: return SR_T;
    case S: return SR_S;
    case Q: return SR_Q;
    case M: return SR_M;
    default: return 0;
    }
}

}  // namespace

void apply_setting(const Setting& setting)
{
    if (const uint32_t bit = sr_bit(setting.field)) {
        cpu.sr = setting.value ? (cpu.sr | bit) : (cpu.sr & ~bit);
        return;
    }
    *register_of(setting.field) = setting.value;
}

uint32_t read_field(Field field)
{
    if (const uint32_t bit = sr_bit(field)) {
        return (cpu.sr & bit) ? 1 : 0;
    }
    return *register_of(field);
}

std::string field_name(Field field)
{
    // Indexed by the Field value, so the order has to follow the enum.
    static const char* const names[] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10",
                                        "R11", "R12", "R13", "R14", "R15", "T", "S", "Q", "M", "SR", "MACH",
                                        "MACL", "PR", "GBR", "VBR", "SSR", "SPC", "DBR", "SGR", "PC", "FPUL",
                                        "FPSCR"};
    return names[field];
}

void run_instruction_case(const InstructionCase& c)
{
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.code.size(); i++) {
        write16(CODE_ADDRESS + 2 * static_cast<uint32_t>(i), c.code[i]);
    }
    for (const MemoryWord& word : c.memory_before) {
        write32(word.address, word.value);
    }
    cpu = CpuContext{};  // each case starts from zeroed registers
    cpu.pc = CODE_ADDRESS;
    // Settings apply in list order, so an SR entry after a T entry overwrites that flag.
    for (const Setting& s : c.before) {
        apply_setting(s);
    }
    interp_execute(fetch_opcode());

    bool pc_listed = false;
    for (const Setting& s : c.after) {
        // A case that doesn't list PC still has it checked, against an advance of one 2-byte
        // instruction.
        pc_listed = pc_listed || s.field == PC;
        EXPECT_EQ(read_field(s.field), s.value) << field_name(s.field) << std::hex << " (0x" << read_field(s.field)
                                                << " vs 0x" << s.value << ")";
    }
    if (!pc_listed) {
        EXPECT_EQ(cpu.pc, CODE_ADDRESS + 2) << "PC";
    }
    for (const MemoryWord& word : c.memory_after) {
        EXPECT_EQ(read32(word.address), word.value) << std::hex << "memory at 0x" << word.address;
    }
}

}  // namespace talvo
