// SR bit and MAC instructions, control and system register loads and stores, and the banked
// register forms that only move the address register.
#include "cpu/cpu_context.h"
#include "cpu/ops.h"
#include "memory/memory_access.h"

namespace talvo {

namespace {

// Moves values between general registers or guest memory and the control and system registers, and
// sets or clears the T, S and MAC state. Most handlers are thin wrappers that pick a cpu field for
// one of four helpers: the load helpers take it by reference and can mask what goes in, while the
// store helpers take its value. The memory forms work as a stack, since a store lowers Rn by 4
// before writing and a load raises it by 4 after reading. Every path advances pc by 2 through
// next(), once.
uint32_t& rn(uint32_t op) { return cpu.r[field_n(op)]; }
void next() { cpu.pc += 2; }

// LDC/LDS Rm,X (the register field is bits 11-8).
void load_from_register(uint32_t op, uint32_t& target, uint32_t mask = 0xFFFFFFFF)
{
    // The general register keeps its full value; only the copy in target loses the bits outside
    // the mask.
    target = rn(op) & mask;
    next();
}

// LDC.L/LDS.L @Rm+,X: read first, then advance.
void load_from_memory(uint32_t op, uint32_t& target, uint32_t mask = 0xFFFFFFFF)
{
    // The value is held in a local because the address must come from Rn before the increment.
    // With Rn = 0x1000 the word at 0x1000 is loaded and Rn ends at 0x1004.
    const uint32_t value = read32(rn(op));
    rn(op) += 4;
    target = value & mask;
    next();
}

void store_to_register(uint32_t op, uint32_t value)
{
    rn(op) = value;
    next();
}

// STC.L/STS.L X,@-Rn: lower first, then write at the new address.
void store_to_memory(uint32_t op, uint32_t value)
{
    // With Rn = 0x1000 the word lands at 0x0FFC and Rn stays there, which is where
    // load_from_memory would read it back.
    rn(op) -= 4;
    write32(rn(op), value);
    next();
}

}  // namespace

void op_clrt(uint32_t) { set_t(false); next(); }
void op_sett(uint32_t) { set_t(true); next(); }
// Only the S bit changes; the other SR bits, T included, keep their values.
void op_clrs(uint32_t) { cpu.sr &= ~SR_S; next(); }
void op_sets(uint32_t) { cpu.sr |= SR_S; next(); }
void op_clrmac(uint32_t)
{
    cpu.mach = 0;
    cpu.macl = 0;
    next();
}

// SR is masked on the way in, here and in op_ldc_l_sr, whereas GBR, VBR, SSR, SPC and DBR take all
// 32 bits.
void op_ldc_sr(uint32_t op) { load_from_register(op, cpu.sr, SR_VALID_MASK); }
void op_ldc_gbr(uint32_t op) { load_from_register(op, cpu.gbr); }
void op_ldc_vbr(uint32_t op) { load_from_register(op, cpu.vbr); }
void op_ldc_ssr(uint32_t op) { load_from_register(op, cpu.ssr); }
void op_ldc_spc(uint32_t op) { load_from_register(op, cpu.spc); }
void op_ldc_dbr(uint32_t op) { load_from_register(op, cpu.dbr); }
void op_ldc_l_sr(uint32_t op) { load_from_memory(op, cpu.sr, SR_VALID_MASK); }
void op_ldc_l_gbr(uint32_t op) { load_from_memory(op, cpu.gbr); }
void op_ldc_l_vbr(uint32_t op) { load_from_memory(op, cpu.vbr); }
void op_ldc_l_ssr(uint32_t op) { load_from_memory(op, cpu.ssr); }
void op_ldc_l_spc(uint32_t op) { load_from_memory(op, cpu.spc); }
void op_ldc_l_dbr(uint32_t op) { load_from_memory(op, cpu.dbr); }

// SR is stored as it is held, without a mask, unlike FPSCR in op_sts_fpscr.
void op_stc_sr(uint32_t op) { store_to_register(op, cpu.sr); }
void op_stc_gbr(uint32_t op) { store_to_register(op, cpu.gbr); }
void op_stc_vbr(uint32_t op) { store_to_register(op, cpu.vbr); }
void op_stc_ssr(uint32_t op) { store_to_register(op, cpu.ssr); }
void op_stc_spc(uint32_t op) { store_to_register(op, cpu.spc); }
void op_stc_sgr(uint32_t op) { store_to_register(op, cpu.sgr); }
void op_stc_dbr(uint32_t op) { store_to_register(op, cpu.dbr); }
void op_stc_l_sr(uint32_t op) { store_to_memory(op, cpu.sr); }
void op_stc_l_gbr(uint32_t op) { store_to_memory(op, cpu.gbr); }
void op_stc_l_vbr(uint32_t op) { store_to_memory(op, cpu.vbr); }
void op_stc_l_ssr(uint32_t op) { store_to_memory(op, cpu.ssr); }
void op_stc_l_spc(uint32_t op) { store_to_memory(op, cpu.spc); }
void op_stc_l_sgr(uint32_t op) { store_to_memory(op, cpu.sgr); }
void op_stc_l_dbr(uint32_t op) { store_to_memory(op, cpu.dbr); }

void op_lds_mach(uint32_t op) { load_from_register(op, cpu.mach); }
void op_lds_macl(uint32_t op) { load_from_register(op, cpu.macl); }
void op_lds_pr(uint32_t op) { load_from_register(op, cpu.pr); }
void op_lds_fpul(uint32_t op) { load_from_register(op, cpu.fpul); }
void op_lds_fpscr(uint32_t op) { load_from_register(op, cpu.fpscr, FPSCR_VALID_MASK); }
void op_lds_l_mach(uint32_t op) { load_from_memory(op, cpu.mach); }
void op_lds_l_macl(uint32_t op) { load_from_memory(op, cpu.macl); }
void op_lds_l_pr(uint32_t op) { load_from_memory(op, cpu.pr); }
void op_lds_l_fpul(uint32_t op) { load_from_memory(op, cpu.fpul); }
void op_lds_l_fpscr(uint32_t op) { load_from_memory(op, cpu.fpscr, FPSCR_VALID_MASK); }

void op_sts_mach(uint32_t op) { store_to_register(op, cpu.mach); }
void op_sts_macl(uint32_t op) { store_to_register(op, cpu.macl); }
void op_sts_pr(uint32_t op) { store_to_register(op, cpu.pr); }
void op_sts_fpul(uint32_t op) { store_to_register(op, cpu.fpul); }
// The mask is needed on the way out as well: set_register_by_name stores FPSCR unmasked, so
// masking on load alone would not keep the other bits out of Rn.
void op_sts_fpscr(uint32_t op) { store_to_register(op, cpu.fpscr & FPSCR_VALID_MASK); }
void op_sts_l_mach(uint32_t op) { store_to_memory(op, cpu.mach); }
void op_sts_l_macl(uint32_t op) { store_to_memory(op, cpu.macl); }
void op_sts_l_pr(uint32_t op) { store_to_memory(op, cpu.pr); }
void op_sts_l_fpul(uint32_t op) { store_to_memory(op, cpu.fpul); }
void op_sts_l_fpscr(uint32_t op) { store_to_memory(op, cpu.fpscr & FPSCR_VALID_MASK); }

// The banked registers are not kept: these only move the address register.
void op_ldc_l_bank(uint32_t op)
{
    // Memory is not read and no register receives a value, but the step of 4 keeps later pops from
    // the same stack aligned with their slots.
    rn(op) += 4;
    next();
}

void op_stc_l_bank(uint32_t op)
{
    // The slot is reserved without being written, so it keeps its earlier contents. A matching
    // op_ldc_l_bank brings Rn back to where it was.
    rn(op) -= 4;
    next();
}

}  // namespace talvo
