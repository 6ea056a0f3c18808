// The FMOV forms in their two transfer modes, FLDS, FSTS and the mode toggles FRCHG and FSCHG.
// None of them touches the cause field; each advances pc as its last step.
//
// The transfer size follows SZ alone, as on the processor: with SZ = 0 an FMOV moves one 32-bit
// slot whatever PR says. Compiled C code keeps PR = 1 between floating-point operations and
// moves singles and the halves of doubles with FMOV.S there; treating those as 64-bit moves of
// the other bank's pairs would corrupt its values and its stack.
//
// With SZ = 1 each register field names a pair by its low bit, as on the processor: even is
// DR(field / 2) of the current bank, odd is XD(field / 2) of the other bank. Programs load the
// matrix for FTRV that way (FMOV @Rm+,XDn) and save the other bank with FMOV XDm,@-Rn.
#include "cpu/fpu_registers.h"
#include "cpu/ops.h"
#include "memory/memory_access.h"

namespace talvo {

namespace {

enum class FmovMode : uint8_t {
    single,  // SZ = 0: one slot, 32 bits
    pair,    // SZ = 1: a DR or XD pair, 64 bits
};

FmovMode fmov_mode() { return (cpu.fpscr & FPSCR_SZ) != 0 ? FmovMode::pair : FmovMode::single; }

// The even slot of the pair that a register field names: DR of the current bank for an even
// field, XD of the other bank for an odd one.
uint32_t* field_pair(uint32_t field)
{
    const uint32_t bank = (field & 1) != 0 ? (fpu_bank_base() ^ 16) : fpu_bank_base();
    return &cpu.fp[bank + (field & 14)];
}

void copy_pair(uint32_t* target, const uint32_t* source)
{
    target[0] = source[0];
    target[1] = source[1];
}

// The even slot is the word at the lower address.
void load_into(FmovMode mode, uint32_t n, uint32_t address)
{
    if (mode == FmovMode::single) {
        fr(n) = read32(address);
        return;
    }
    const uint64_t value = read64(address);
    uint32_t* pair = field_pair(n);
    pair[0] = static_cast<uint32_t>(value);
    pair[1] = static_cast<uint32_t>(value >> 32);
}

void store_from(FmovMode mode, uint32_t m, uint32_t address)
{
    if (mode == FmovMode::single) {
        write32(address, fr(m));
        return;
    }
    const uint32_t* pair = field_pair(m);
    write64(address, pair[0], pair[1]);
}

uint32_t transfer_size(FmovMode mode) { return mode == FmovMode::single ? 4 : 8; }

}  // namespace

void op_fmov(uint32_t op)
{
    const uint32_t n = field_n(op);
    const uint32_t m = field_m(op);
    switch (fmov_mode()) {
    case FmovMode::single: fr(n) = fr(m); break;
    case FmovMode::pair: copy_pair(field_pair(n), field_pair(m)); break;
    }
    cpu.pc += 2;
}

void op_fmov_load(uint32_t op)
{
    load_into(fmov_mode(), field_n(op), cpu.r[field_m(op)]);
    cpu.pc += 2;
}

void op_fmov_load_postinc(uint32_t op)
{
    const FmovMode mode = fmov_mode();
    const uint32_t m = field_m(op);
    load_into(mode, field_n(op), cpu.r[m]);
    cpu.r[m] += transfer_size(mode);
    cpu.pc += 2;
}

void op_fmov_load_r0(uint32_t op)
{
    load_into(fmov_mode(), field_n(op), cpu.r[0] + cpu.r[field_m(op)]);
    cpu.pc += 2;
}

void op_fmov_store(uint32_t op)
{
    store_from(fmov_mode(), field_m(op), cpu.r[field_n(op)]);
    cpu.pc += 2;
}

void op_fmov_store_predec(uint32_t op)
{
    const FmovMode mode = fmov_mode();
    const uint32_t n = field_n(op);
    cpu.r[n] -= transfer_size(mode);
    store_from(mode, field_m(op), cpu.r[n]);
    cpu.pc += 2;
}

void op_fmov_store_r0(uint32_t op)
{
    store_from(fmov_mode(), field_m(op), cpu.r[0] + cpu.r[field_n(op)]);
    cpu.pc += 2;
}

void op_flds(uint32_t op)
{
    cpu.fpul = fr(field_n(op));  // the FRm field sits in bits 11-8
    cpu.pc += 2;
}

void op_fsts(uint32_t op)
{
    fr(field_n(op)) = cpu.fpul;
    cpu.pc += 2;
}

void op_frchg(uint32_t)
{
    cpu.fpscr ^= FPSCR_FR;
    cpu.pc += 2;
}

void op_fschg(uint32_t)
{
    cpu.fpscr ^= FPSCR_SZ;
    cpu.pc += 2;
}

}  // namespace talvo
