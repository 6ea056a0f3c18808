// Inline code for the floating-point rows that are plain moves: FPUL to and from a general
// register, FLDS, FSTS, FLDI0, FLDI1, and the FMOV forms with SZ = 0. The bank (FPSCR.FR) is read
// at each access, as the routines do; with SZ = 1 an FMOV is left to its routine, which moves
// pairs. The arithmetic stays calls of its routines.
#include "cpu/ops.h"
#include "translator/translation.h"
#include "translator/x64/compiler.h"
#include "translator/x64/emitters.h"

namespace talvo {

namespace {

static_assert(FPSCR_FR == 1u << 21, "the bank offset is FPSCR.FR moved to 64");

// The current bank's offset into fp in bytes: 0, or 64 with FPSCR.FR set.
void bank_into(X64Compiler& c, const Xbyak::Reg32& to)
{
    c.mov(to, c.fpscr());
    c.and_(to, FPSCR_FR);
    c.shr(to, 15);
}

// With SZ = 0 the inline code `single` moves one single; with SZ = 1 the row's routine moves the
// pair, and pc is put back afterwards so that both ways leave pc as the inline one does (the lag
// goes on counting, and the driver moves it past the instruction).
template <typename Single>
void single_or_pair(X64Compiler& c, const PlannedInstruction& in, OpHandler pair_routine, Single single)
{
    count_shortcut(Shortcut::fmov_single_or_pair);
    c.test(c.fpscr(), FPSCR_SZ);
    c.two_ways(X64Compiler::When::not_zero, single, [&] { c.call_routine(pair_routine, in.opcode); });
}

// FRn = the word at the address in EDI.
void load_single(X64Compiler& c, uint32_t n)
{
    emit_load(c, 4, {c.edi}, c.eax);
    bank_into(c, c.edx);
    c.mov(c.fp_slot(c.rdx, n), c.eax);
}

// The word of FRm to the address in EDI.
void store_single(X64Compiler& c, uint32_t m)
{
    bank_into(c, c.eax);
    c.mov(c.esi, c.fp_slot(c.rax, m));
    emit_store(c, 4, {c.edi}, c.esi);
}

void load_constant(X64Compiler& c, const PlannedInstruction& in, uint32_t bits)
{
    bank_into(c, c.eax);
    c.mov(c.fp_slot(c.rax, in.n), bits);
}

}  // namespace

void x64_lds_fpul(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.r(in.m));
    c.mov(c.fpul(), c.eax);
}

void x64_sts_fpul(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.fpul());
    c.mov(c.r(in.n), c.eax);
}

void x64_flds(X64Compiler& c, const PlannedInstruction& in)
{
    bank_into(c, c.eax);
    c.mov(c.eax, c.fp_slot(c.rax, in.m));
    c.mov(c.fpul(), c.eax);
}

void x64_fsts(X64Compiler& c, const PlannedInstruction& in)
{
    bank_into(c, c.eax);
    c.mov(c.edx, c.fpul());
    c.mov(c.fp_slot(c.rax, in.n), c.edx);
}

void x64_fldi0(X64Compiler& c, const PlannedInstruction& in) { load_constant(c, in, 0x00000000); }
void x64_fldi1(X64Compiler& c, const PlannedInstruction& in) { load_constant(c, in, 0x3F800000); }

void x64_fmov(X64Compiler& c, const PlannedInstruction& in)
{
    single_or_pair(c, in, &op_fmov, [&] {
        bank_into(c, c.eax);
        c.mov(c.edx, c.fp_slot(c.rax, in.m));
        c.mov(c.fp_slot(c.rax, in.n), c.edx);
    });
}

void x64_fmov_load(X64Compiler& c, const PlannedInstruction& in)
{
    single_or_pair(c, in, &op_fmov_load, [&] {
        c.mov(c.edi, c.r(in.m));
        load_single(c, in.n);
    });
}

void x64_fmov_load_postinc(X64Compiler& c, const PlannedInstruction& in)
{
    single_or_pair(c, in, &op_fmov_load_postinc, [&] {
        c.mov(c.edi, c.r(in.m));
        load_single(c, in.n);
        c.add(c.r(in.m), 4);
    });
}

void x64_fmov_load_r0(X64Compiler& c, const PlannedInstruction& in)
{
    single_or_pair(c, in, &op_fmov_load_r0, [&] {
        c.mov(c.edi, c.r(0));
        c.add(c.edi, c.r(in.m));
        load_single(c, in.n);
    });
}

void x64_fmov_store(X64Compiler& c, const PlannedInstruction& in)
{
    single_or_pair(c, in, &op_fmov_store, [&] {
        c.mov(c.edi, c.r(in.n));
        store_single(c, in.m);
    });
}

void x64_fmov_store_predec(X64Compiler& c, const PlannedInstruction& in)
{
    single_or_pair(c, in, &op_fmov_store_predec, [&] {
        c.sub(c.r(in.n), 4);
        c.mov(c.edi, c.r(in.n));
        store_single(c, in.m);
    });
}

void x64_fmov_store_r0(X64Compiler& c, const PlannedInstruction& in)
{
    single_or_pair(c, in, &op_fmov_store_r0, [&] {
        c.mov(c.edi, c.r(0));
        c.add(c.edi, c.r(in.n));
        store_single(c, in.m);
    });
}

}  // namespace talvo
