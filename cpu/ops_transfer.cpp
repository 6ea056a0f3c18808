// Integer data transfer: MOV forms, MOVA, MOVT, MOVCA.L, SWAP, XTRCT, EXTS, EXTU.
#include "cpu/cpu_context.h"
#include "cpu/ops.h"
#include "memory/memory_access.h"

namespace talvo {

namespace {

// Copies data between general registers and guest memory, and rearranges or extends values within
// registers. A handler forms its address from a register, R0, GBR or pc plus a displacement scaled
// by the operand size, and byte and word loads are sign-extended to 32 bits before they reach the
// register. rn and rm are references into cpu.r, so with equal fields a write through one is seen
// through the other, which the pre-decrement and post-increment forms depend on. pc moves on last,
// in next(), so the pc-relative forms still see their own instruction's address.
uint32_t& rn(uint32_t op) { return cpu.r[field_n(op)]; }
uint32_t& rm(uint32_t op) { return cpu.r[field_m(op)]; }
void next() { cpu.pc += 2; }

}  // namespace

void op_mov(uint32_t op) { rn(op) = rm(op); next(); }
// The immediate is signed: a low byte of 0xFF loads 0xFFFFFFFF.
void op_mov_imm(uint32_t op) { rn(op) = sext8(op); next(); }

void op_mov_b_store(uint32_t op) { write8(rn(op), rm(op)); next(); }
void op_mov_w_store(uint32_t op) { write16(rn(op), rm(op)); next(); }
void op_mov_l_store(uint32_t op) { write32(rn(op), rm(op)); next(); }

// A byte of 0x80 arrives as 0xFFFFFF80; a program that wants it unsigned follows with EXTU.B.
void op_mov_b_load(uint32_t op) { rn(op) = sext8(read8(rm(op))); next(); }
void op_mov_w_load(uint32_t op) { rn(op) = sext16(read16(rm(op))); next(); }
void op_mov_l_load(uint32_t op) { rn(op) = read32(rm(op)); next(); }

// The register is lowered before the source is read, so MOV.L R15,@-R15 stores the new R15.
void op_mov_b_predec(uint32_t op) { rn(op) -= 1; write8(rn(op), rm(op)); next(); }
void op_mov_w_predec(uint32_t op) { rn(op) -= 2; write16(rn(op), rm(op)); next(); }
void op_mov_l_predec(uint32_t op) { rn(op) -= 4; write32(rn(op), rm(op)); next(); }

// With n = m the loaded value stays and no increment follows.
void op_mov_b_postinc(uint32_t op)
{
    const uint32_t value = sext8(read8(rm(op)));
    rn(op) = value;
    // The test compares the field numbers, not the register values: two different registers
    // holding equal values still get the increment.
    if (field_n(op) != field_m(op)) rm(op) += 1;
    next();
}
void op_mov_w_postinc(uint32_t op)
{
    const uint32_t value = sext16(read16(rm(op)));
    rn(op) = value;
    if (field_n(op) != field_m(op)) rm(op) += 2;
    next();
}
void op_mov_l_postinc(uint32_t op)
{
    const uint32_t value = read32(rm(op));
    rn(op) = value;
    // With m different from n and Rm = 0x1000, Rn gets the word at 0x1000 and Rm becomes 0x1004.
    if (field_n(op) != field_m(op)) rm(op) += 4;
    next();
}

// R0 and Rn are added as unsigned 32-bit values, so a negative index works by wraparound: R0 =
// 0xFFFFFFFF addresses Rn - 1.
void op_mov_b_store_r0(uint32_t op) { write8(cpu.r[0] + rn(op), rm(op)); next(); }
void op_mov_w_store_r0(uint32_t op) { write16(cpu.r[0] + rn(op), rm(op)); next(); }
void op_mov_l_store_r0(uint32_t op) { write32(cpu.r[0] + rn(op), rm(op)); next(); }
void op_mov_b_load_r0(uint32_t op) { rn(op) = sext8(read8(cpu.r[0] + rm(op))); next(); }
void op_mov_w_load_r0(uint32_t op) { rn(op) = sext16(read16(cpu.r[0] + rm(op))); next(); }
void op_mov_l_load_r0(uint32_t op) { rn(op) = read32(cpu.r[0] + rm(op)); next(); }

// In the 80nd/81nd/84md/85md forms the register field sits in bits 7-4.
void op_mov_b_store_disp(uint32_t op) { write8(rm(op) + field_disp4(op), cpu.r[0]); next(); }
// The displacement counts words, so a field of 15 reaches 30 bytes past the base. R0 is the fixed
// data register in these byte and word forms.
void op_mov_w_store_disp(uint32_t op) { write16(rm(op) + field_disp4(op) * 2, cpu.r[0]); next(); }
void op_mov_b_load_disp(uint32_t op) { cpu.r[0] = sext8(read8(rm(op) + field_disp4(op))); next(); }
void op_mov_w_load_disp(uint32_t op) { cpu.r[0] = sext16(read16(rm(op) + field_disp4(op) * 2)); next(); }
// The long form has room for both registers: Rn is the base, Rm the data, and the displacement
// counts units of 4 bytes.
void op_mov_l_store_disp(uint32_t op) { write32(rn(op) + field_disp4(op) * 4, rm(op)); next(); }
void op_mov_l_load_disp(uint32_t op) { rn(op) = read32(rm(op) + field_disp4(op) * 4); next(); }

void op_mov_b_store_gbr(uint32_t op) { write8(cpu.gbr + field_imm8(op), cpu.r[0]); next(); }
void op_mov_w_store_gbr(uint32_t op) { write16(cpu.gbr + field_imm8(op) * 2, cpu.r[0]); next(); }
void op_mov_l_store_gbr(uint32_t op) { write32(cpu.gbr + field_imm8(op) * 4, cpu.r[0]); next(); }
void op_mov_b_load_gbr(uint32_t op) { cpu.r[0] = sext8(read8(cpu.gbr + field_imm8(op))); next(); }
void op_mov_w_load_gbr(uint32_t op) { cpu.r[0] = sext16(read16(cpu.gbr + field_imm8(op) * 2)); next(); }
void op_mov_l_load_gbr(uint32_t op) { cpu.r[0] = read32(cpu.gbr + field_imm8(op) * 4); next(); }

// The base is the instruction's address + 4, not rounded: at 0x1002 with an immediate of 3 the
// word comes from 0x100C.
void op_mov_w_load_pc(uint32_t op) { rn(op) = sext16(read16(cpu.pc + 4 + field_imm8(op) * 2)); next(); }
// Clearing the low two bits of pc keeps the address a multiple of 4. Instructions at 0x1000 and
// 0x1002 with an immediate of 1 both read 0x1008.
void op_mov_l_load_pc(uint32_t op) { rn(op) = read32((cpu.pc & 0xFFFFFFFC) + 4 + field_imm8(op) * 4); next(); }
// Forms the same address as op_mov_l_load_pc but puts the address itself in R0, without touching
// memory.
void op_mova(uint32_t op) { cpu.r[0] = (cpu.pc & 0xFFFFFFFC) + 4 + field_imm8(op) * 4; next(); }

void op_movt(uint32_t op) { rn(op) = t_bit(); next(); }
// Acts as a plain 32-bit store of R0; no cache state is modelled here.
void op_movca_l(uint32_t op) { write32(rn(op), cpu.r[0]); next(); }

void op_swap_b(uint32_t op)
{
    const uint32_t m = rm(op);
    // Only the two low bytes trade places: 0x12345678 becomes 0x12347856.
    rn(op) = (m & 0xFFFF0000) | ((m & 0xFF) << 8) | ((m >> 8) & 0xFF);
    next();
}
void op_swap_w(uint32_t op)
{
    const uint32_t m = rm(op);
    rn(op) = (m >> 16) | (m << 16);
    next();
}
// Takes the middle 32 bits of the pair Rm:Rn. Rm = 0x11112222 and Rn = 0x33334444 give 0x22223333.
void op_xtrct(uint32_t op) { rn(op) = (rm(op) << 16) | (rn(op) >> 16); next(); }
void op_exts_b(uint32_t op) { rn(op) = sext8(rm(op)); next(); }
void op_exts_w(uint32_t op) { rn(op) = sext16(rm(op)); next(); }
void op_extu_b(uint32_t op) { rn(op) = rm(op) & 0xFF; next(); }
void op_extu_w(uint32_t op) { rn(op) = rm(op) & 0xFFFF; next(); }

}  // namespace talvo
