// Inline code for register moves, arithmetic, logic, compares, shifts, DIV0/DIV1, multiplies and
// the system register moves: the interpreter routines' effects, worked on CpuContext directly.
#include "cpu/decode_tree.h"
#include "translator/division_run.h"
#include "translator/translation.h"
#include "translator/translator_object.h"
#include "translator/x64/compiler.h"
#include "translator/x64/emitters.h"

namespace talvo {

namespace {

// Rn = f(Rm) through EAX.
template <typename Body>
void unary(X64Compiler& c, const PlannedInstruction& in, Body body)
{
    c.mov(c.eax, c.r(in.m));
    body();
    c.mov(c.r(in.n), c.eax);
}

}  // namespace

// MOV Rm,Rn then ADD #imm,Rn, the way compiled code makes an address from a frame pointer, is
// one LEA when both registers are cached. When a MOV.L @(disp,Rn),Rn follows, the sum is only
// that load's address and is overwritten by it: the three are one load at Rm + imm + disp, and no
// routine the load may call can see Rn before it is loaded. The plan's pass (X64Compiler::fusion_at)
// chose the group; the driver has moved the pc to its last instruction.
void x64_mov(X64Compiler& c, const PlannedInstruction& in)
{
    const Xbyak::Operand& from = c.r(in.m);
    const Xbyak::Operand& to = c.r(in.n);
    if (in.fused == 2) {
        const PlannedInstruction& add = c.fused_instruction(1);
        const PlannedInstruction& load = c.fused_instruction(2);
        const uint32_t displacement = static_cast<uint32_t>(add.signed_immediate()) + load.scaled_displacement();
        count_shortcut(Shortcut::frame_load);
        emit_load(c, 4, register_address(c, in.m, displacement), to);
        return;
    }
    if (in.fused == 1) {
        count_shortcut(Shortcut::address_lea);
        const int32_t added = c.fused_instruction(1).signed_immediate();
        c.lea(static_cast<const Xbyak::Reg32&>(to), c.ptr[Xbyak::Reg64(from.getIdx()) + added]);
        return;
    }
    if (from.isREG() || to.isREG()) {
        c.mov(to, from);
    } else {
        unary(c, in, [] {});
    }
}

void x64_mov_imm(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.r(in.n), in.signed_immediate());
}

// R0 = (pc & ~3) + 4 + 4 * disp, from the pc the block runs at: a block may be entered through
// another mirror of its code than the one it was made for. Adding a multiple of 4 commutes with
// clearing the two low bits.
void x64_mova(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.guest_pc());
    c.add(c.eax, c.pc_lag() + 4 + 4 * static_cast<int32_t>(in.displacement));
    c.and_(c.eax, ~3u);
    c.mov(c.r(0), c.eax);
}

void x64_movt(X64Compiler& c, const PlannedInstruction& in)
{
    c.t_into(c.r(in.n));
}

void x64_swap_b(X64Compiler& c, const PlannedInstruction& in) { unary(c, in, [&] { c.rol(c.ax, 8); }); }
void x64_swap_w(X64Compiler& c, const PlannedInstruction& in) { unary(c, in, [&] { c.rol(c.eax, 16); }); }

void x64_xtrct(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.r(in.m));
    c.shl(c.eax, 16);
    c.mov(c.ecx, c.r(in.n));
    c.shr(c.ecx, 16);
    c.or_(c.eax, c.ecx);
    c.mov(c.r(in.n), c.eax);
}

void x64_exts_b(X64Compiler& c, const PlannedInstruction& in) { unary(c, in, [&] { c.movsx(c.eax, c.al); }); }
void x64_exts_w(X64Compiler& c, const PlannedInstruction& in) { unary(c, in, [&] { c.movsx(c.eax, c.ax); }); }
void x64_extu_b(X64Compiler& c, const PlannedInstruction& in) { unary(c, in, [&] { c.movzx(c.eax, c.al); }); }
void x64_extu_w(X64Compiler& c, const PlannedInstruction& in) { unary(c, in, [&] { c.movzx(c.eax, c.ax); }); }
void x64_not(X64Compiler& c, const PlannedInstruction& in) { unary(c, in, [&] { c.not_(c.eax); }); }
void x64_neg(X64Compiler& c, const PlannedInstruction& in) { unary(c, in, [&] { c.neg(c.eax); }); }

namespace {

// Rn op= Rm, with the flags of the operation left for a T producer. One operand may be a
// CpuContext field where the other is a cached register.
template <typename Op>
void binary(X64Compiler& c, const PlannedInstruction& in, Op operation)
{
    const Xbyak::Operand& rm = c.r(in.m);
    const Xbyak::Operand& rn = c.r(in.n);
    if (rm.isREG() || rn.isREG()) {
        operation(rn, rm);
        return;
    }
    c.mov(c.eax, rm);
    operation(rn, c.eax);
}

}  // namespace

void x64_add(X64Compiler& c, const PlannedInstruction& in)
{
    binary(c, in, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.add(rn, rm); });
}

void x64_add_imm(X64Compiler& c, const PlannedInstruction& in)
{
    c.add(c.r(in.n), in.signed_immediate());
}

void x64_sub(X64Compiler& c, const PlannedInstruction& in)
{
    binary(c, in, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.sub(rn, rm); });
}

void x64_and(X64Compiler& c, const PlannedInstruction& in)
{
    binary(c, in, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.and_(rn, rm); });
}

void x64_or(X64Compiler& c, const PlannedInstruction& in)
{
    binary(c, in, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.or_(rn, rm); });
}

void x64_xor(X64Compiler& c, const PlannedInstruction& in)
{
    binary(c, in, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.xor_(rn, rm); });
}

// The logic immediates are zero-extended.
void x64_and_imm(X64Compiler& c, const PlannedInstruction& in)
{
    c.and_(c.r(0), static_cast<uint32_t>(in.immediate));
}

void x64_or_imm(X64Compiler& c, const PlannedInstruction& in)
{
    c.or_(c.r(0), static_cast<uint32_t>(in.immediate));
}

void x64_xor_imm(X64Compiler& c, const PlannedInstruction& in)
{
    c.xor_(c.r(0), static_cast<uint32_t>(in.immediate));
}

// T from the carry or borrow, which ADC/SBB compute exactly as the routines' 33-bit sums. CF = T
// comes first, so that one right after a carry needs no instruction (the MOV leaves CF alone).
void x64_addc(X64Compiler& c, const PlannedInstruction& in)
{
    c.t_into_cf();
    c.mov(c.eax, c.r(in.m));
    c.adc(c.r(in.n), c.eax);
    c.setc(c.t_byte());
    c.t_set_from_carry();
}

void x64_subc(X64Compiler& c, const PlannedInstruction& in)
{
    c.t_into_cf();
    c.mov(c.eax, c.r(in.m));
    c.sbb(c.r(in.n), c.eax);
    c.setc(c.t_byte());
    c.t_set_from_carry();
}

void x64_negc(X64Compiler& c, const PlannedInstruction& in)
{
    c.xor_(c.eax, c.eax);
    c.t_into_cf();
    c.sbb(c.eax, c.r(in.m));
    c.setc(c.t_byte());
    c.mov(c.r(in.n), c.eax);
    c.t_set_from_carry();
}

void x64_addv(X64Compiler& c, const PlannedInstruction& in)
{
    binary(c, in, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.add(rn, rm); });
    c.seto(c.t_byte());
    c.t_set();
}

void x64_subv(X64Compiler& c, const PlannedInstruction& in)
{
    binary(c, in, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.sub(rn, rm); });
    c.seto(c.t_byte());
    c.t_set();
}

namespace {

enum class Condition { equal, above_equal, greater_equal, above, greater, not_equal };

// x86 condition codes: E, AE, GE, A, G and NE.
constexpr uint8_t condition_code(Condition condition)
{
    switch (condition) {
    case Condition::equal: return 0x4;
    case Condition::above_equal: return 0x3;
    case Condition::greater_equal: return 0xD;
    case Condition::above: return 0x7;
    case Condition::greater: return 0xF;
    case Condition::not_equal: return 0x5;
    }
    return 0x4;
}

void set_t_if(X64Compiler& c, Condition condition)
{
    switch (condition) {
    case Condition::equal: c.sete(c.t_byte()); break;
    case Condition::above_equal: c.setae(c.t_byte()); break;
    case Condition::greater_equal: c.setge(c.t_byte()); break;
    case Condition::above: c.seta(c.t_byte()); break;
    case Condition::greater: c.setg(c.t_byte()); break;
    case Condition::not_equal: c.setne(c.t_byte()); break;
    }
    c.t_set();
    c.t_also_in_flags(condition_code(condition));  // SETcc leaves the flags as they were
}

// T = Rn <condition> Rm.
void compare(X64Compiler& c, const PlannedInstruction& in, Condition condition)
{
    if (c.r(in.n).isREG() || c.r(in.m).isREG()) {
        c.cmp(c.r(in.n), c.r(in.m));
    } else {
        c.mov(c.eax, c.r(in.n));
        c.cmp(c.eax, c.r(in.m));
    }
    set_t_if(c, condition);
}

}  // namespace

void x64_cmp_eq(X64Compiler& c, const PlannedInstruction& in) { compare(c, in, Condition::equal); }
void x64_cmp_hs(X64Compiler& c, const PlannedInstruction& in) { compare(c, in, Condition::above_equal); }
void x64_cmp_ge(X64Compiler& c, const PlannedInstruction& in) { compare(c, in, Condition::greater_equal); }
void x64_cmp_hi(X64Compiler& c, const PlannedInstruction& in) { compare(c, in, Condition::above); }
void x64_cmp_gt(X64Compiler& c, const PlannedInstruction& in) { compare(c, in, Condition::greater); }

void x64_cmp_pz(X64Compiler& c, const PlannedInstruction& in)
{
    c.cmp(c.r(in.n), 0);
    set_t_if(c, Condition::greater_equal);
}

void x64_cmp_pl(X64Compiler& c, const PlannedInstruction& in)
{
    c.cmp(c.r(in.n), 0);
    set_t_if(c, Condition::greater);
}

void x64_cmp_eq_imm(X64Compiler& c, const PlannedInstruction& in)
{
    c.cmp(c.r(0), in.signed_immediate());
    set_t_if(c, Condition::equal);
}

// T when any byte of Rn ^ Rm is zero: (x - 0x01010101) & ~x & 0x80808080 is nonzero exactly then.
void x64_cmp_str(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.r(in.n));
    c.xor_(c.eax, c.r(in.m));
    c.lea(c.ecx, c.ptr[c.eax - 0x01010101]);
    c.not_(c.eax);
    c.and_(c.eax, c.ecx);
    c.test(c.eax, 0x80808080);
    set_t_if(c, Condition::not_equal);
}

void x64_tst(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.r(in.n));
    c.test(c.r(in.m), c.eax);
    set_t_if(c, Condition::equal);
}

void x64_tst_imm(X64Compiler& c, const PlannedInstruction& in)
{
    c.test(c.r(0), static_cast<uint32_t>(in.immediate));
    set_t_if(c, Condition::equal);
}

void x64_dt(X64Compiler& c, const PlannedInstruction& in)
{
    c.sub(c.r(in.n), 1);
    set_t_if(c, Condition::equal);
}

void x64_clrt(X64Compiler& c, const PlannedInstruction&)
{
    c.set_t_to(false);
}

void x64_sett(X64Compiler& c, const PlannedInstruction&)
{
    c.set_t_to(true);
}

void x64_nop(X64Compiler&, const PlannedInstruction&) {}

void x64_div0u(X64Compiler& c, const PlannedInstruction&)
{
    c.and_(c.sr(), ~(SR_Q | SR_M | SR_T));
    c.div0u_done();
}

// Q = Rn's sign, M = Rm's sign, T = Q ^ M.
void x64_div0s(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.r(in.n));
    c.shr(c.eax, 31);
    c.mov(c.ecx, c.r(in.m));
    c.shr(c.ecx, 31);
    c.mov(c.edx, c.eax);
    c.xor_(c.edx, c.ecx);
    c.shl(c.eax, 8);
    c.shl(c.ecx, 9);
    c.or_(c.eax, c.ecx);
    c.or_(c.eax, c.edx);
    c.mov(c.ecx, c.sr());
    c.and_(c.ecx, ~(SR_Q | SR_M | SR_T));
    c.or_(c.ecx, c.eax);
    c.mov(c.sr(), c.ecx);
    c.t_written_to_sr();
}

namespace {

// BMI2's SHRX and SHLX, which shift leaving the flags as they were (a setting, so that tests run
// the code for hosts without them too).
bool host_shifts_without_flags() { return translator.settings().flag_free_shifts; }

// DIV1 Rm,Rn and ROTCL Rx taking turns, either first, three registers, Rx cached: the steps on
// one 64-bit sum W. Its top 33 bits are Q:Rn shifted up by 31, so that its sign is Q ^ M and
// chooses the next step's addend, +D or -D shifted alike (D zero-extended, as in x64_div1). Below
// them lie the dividend bits still to come, T's first when DIV1 is: the bits ROTCL would rotate out
// of Rx into T for the next DIV1, so that doubling W shifts in the right one. Rx itself takes the
// quotient bits in its own register, off the steps' chain. Two instructions a step wait for the
// step before: the CMOV of the addend and the ADD.
void division_steps_in_line(X64Compiler& c, const DivisionRun& run)
{
    count_shortcut(Shortcut::division_run_inline);
    const bool rotcl_first = (run.rotcl_at & 1) != 0;
    const Xbyak::Reg32 x(c.r(run.x).getIdx());
    const Xbyak::Reg64 x64(x.getIdx());
    // Q ^ M where it is: SR is read only when Q is there.
    const int8_t q = c.q_source();
    const bool q_m_clear = c.q_m_clear();
    c.load_t();
    c.mov(c.edx, c.r(run.n));
    c.shl(c.rdx, 32);
    c.mov(c.eax, x);
    if (!rotcl_first) {
        c.shr(c.eax, 1);
        c.mov(c.ecx, c.ebp);
        c.shl(c.ecx, 31);  // the first DIV1 shifts in T
        c.or_(c.eax, c.ecx);
    }
    c.or_(c.rdx, c.rax);
    c.mov(c.edi, c.r(run.m));
    c.shl(c.rdi, 31);  // D << 31: Q != M, add
    c.mov(c.rcx, c.rdi);
    c.neg(c.rcx);  // -(D << 31): Q == M, subtract
    if (q_m_clear) {
        c.xor_(c.eax, c.eax);  // SF = 0: Q = M = 0
    } else if (q == X64CodeState::Q_IN_SR) {
        c.mov(c.eax, c.sr());
        c.mov(c.esi, c.eax);
        c.shr(c.esi, 1);  // M to Q's place
        c.xor_(c.eax, c.esi);
        c.shl(c.eax, 31 - 8);  // SF = Q ^ M
    } else {
        // Q ^ M is the inverse of T (as DIV1 left it) or of bit 0 of the register ROTCL rotated
        // it into.
        c.mov(c.eax, q == X64CodeState::Q_FROM_T ? static_cast<const Xbyak::Operand&>(c.ebp) : c.r(static_cast<uint32_t>(q)));
        c.not_(c.eax);
        c.shl(c.eax, 31);  // SF = Q ^ M
    }
    bool first_step = true;
    for (int i = 0; i < run.length; i++) {
        if (((run.rotcl_at >> i) & 1) != 0) {
            c.lea(x, c.ptr[c.rbp + x64 * 2]);  // Rx = Rx << 1 | T
            continue;
        }
        if (!first_step) {
            c.lea(c.rdx, c.ptr[c.rdx + c.rdx]);
        }
        first_step = false;
        c.mov(c.rsi, c.rdi);
        c.cmovns(c.rsi, c.rcx);  // Q == M: subtract
        c.add(c.rdx, c.rsi);     // SF = the new Q ^ M
        c.setns(c.t_byte());     // T = Q == M
    }
    c.mov(c.rax, c.rdx);
    c.shr(c.rax, 31);
    c.mov(c.r(run.n), c.eax);
    c.t_set();
    if (((run.rotcl_at >> (run.length - 1)) & 1) != 0) {
        // The last ROTCL rotated Rx's sign into T: the next dividend bit. Its quotient bit, now
        // Rx's bit 0, is !(Q ^ M).
        c.mov(c.rax, c.rdx);
        c.shr(c.rax, 30);
        c.and_(c.eax, 1);
        c.mov(c.ebp, c.eax);
        c.q_rotated_into(run.x, false);
    } else {
        c.q_left_in_t_only();
    }
}

// The instruction and the ones fused with it, a run of DIV1 and ROTCL (division_run_at): in line,
// or when long enough, one call of the routine that knows the division they amount to, which
// reads and writes the guest registers and SR in CpuContext and never stops the run.
void division_run(X64Compiler& c, const PlannedInstruction& first)
{
    constexpr int ROTCL = row_with_syntax("ROTCL Rn");
    DivisionRun run;
    run.length = static_cast<uint8_t>(first.fused + 1);
    for (int i = 0; i < run.length; i++) {
        const PlannedInstruction& in = i == 0 ? first : c.fused_instruction(i);
        if (in.row == ROTCL) {
            run.x = in.n;
            run.rotcl_at |= uint64_t{1} << i;
        } else {
            run.m = in.m;
            run.n = in.n;
        }
    }
    if (!(is_division_pairs(run) && run.length >= X64Compiler::SHORTEST_DIVISION_CALL)) {
        division_steps_in_line(c, run);
        return;
    }
    c.settle_q();  // the routine reads Q from SR and leaves it there
    c.mov(c.edi, run.packed_registers());
    c.mov(c.rsi, run.rotcl_at);
    c.call_host_spilling(reinterpret_cast<const void*>(&run_division_packed), false);
    count_shortcut(Shortcut::division_run);
}

}  // namespace

// One step of the non-restoring division, as op_div1: the divisor D is read before Rn changes;
// Rn = Rn << 1 | T; subtract when Q == M, else add; Q = old sign ^ carry ^ M; T = (Q == M).
// In 64 bits, with Rn's old sign as bit 32 of Rn << 1 | T, the new Q ^ M is bit 32 of the sum
// with +D or -D: no branch, whose way changes from step to step, and no flags to combine. Q stays
// out of SR (X64Compiler::q_source): where the DIV1 before left it, T = !(Q ^ M), so the choice
// is between D and 1 - D, T folded in, and CF still holds Q ^ M when nothing came between.
void x64_div1(X64Compiler& c, const PlannedInstruction& in)
{
    if (in.fused != 0) {
        division_run(c, in);
        return;
    }
    const uint32_t m = in.m;
    const uint32_t n = in.n;
    if (c.in_division_chain(m, n)) {
        // Right after a DIV1 of the same registers: the sum's sign chooses the addend, T folded
        // in, and the next sum's sign is the next choice, two instructions a step.
        count_shortcut(Shortcut::division_chain);
        c.mov(c.rax, c.rdi);
        c.cmovns(c.rax, c.rcx);  // Q == M: subtract
        c.lea(c.rdx, c.ptr[c.rdx + c.rdx]);
        c.add(c.rdx, c.rax);  // SF = the new Q ^ M
        c.shrx(c.rax, c.rdx, c.rsi);
        c.mov(c.r(n), c.eax);
        c.setns(c.t_byte());
        c.t_set();
        c.q_left_in_t_only();
        if (c.next_is_div1(m, n)) {
            c.division_chain_here(m, n);
        }
        return;
    }
    c.load_t();  // no code where the DIV1 before left T in EBP and Q ^ M in CF
    const int8_t q = c.q_source();
    const bool q_in_cf = c.q_in_cf();
    const bool q_in_dl = c.q_in_dl();
    const bool q_in_cf_past_rotcl = c.q_in_cf_past_rotcl();
    const bool q_m_clear = c.q_m_clear();
    c.mov(c.eax, c.r(in.m));  // D, zero-extended
    // -D as ~(D - 1) and 1 - D as ~(D - 2): NOT and LEA leave CF alone.
    if (q == X64CodeState::Q_FROM_T) {
        c.lea(c.rcx, c.ptr[c.rax - 2]);
        c.not_(c.rcx);
        if (q_in_cf) {
            count_shortcut(Shortcut::division_q_kept);
            c.cmovnc(c.rax, c.rcx);  // Q == M: subtract
        } else {
            c.test(c.ebp, c.ebp);
            c.cmovnz(c.rax, c.rcx);
        }
        c.mov(c.edx, c.r(in.n));
        c.add(c.rdx, c.rdx);  // does not wait for the choice, which reads the flags before it
        c.add(c.rdx, c.rax);
    } else {
        c.lea(c.rcx, c.ptr[c.rax - 1]);
        c.not_(c.rcx);
        if (q_m_clear) {
            count_shortcut(Shortcut::division_after_div0u);
            c.mov(c.rax, c.rcx);  // Q == M = 0: subtract, SR unread
        } else if (q == X64CodeState::Q_IN_SR) {
            c.mov(c.edx, c.sr());
            c.mov(c.esi, c.edx);
            c.shr(c.esi, 1);  // M to Q's place
            c.xor_(c.esi, c.edx);
            c.test(c.esi, SR_Q);
            c.cmovz(c.rax, c.rcx);  // Q == M: subtract
        } else if (q_in_cf_past_rotcl) {
            count_shortcut(Shortcut::division_q_kept);
            c.cmovnc(c.rax, c.rcx);  // Q == M: subtract
        } else if (q_in_dl) {
            count_shortcut(Shortcut::division_q_kept);
            c.test(c.dl, c.dl);
            c.cmovz(c.rax, c.rcx);  // Q == M: subtract
        } else {
            count_shortcut(Shortcut::division_q_kept);
            c.test(c.r(static_cast<uint32_t>(q)), 1);
            c.cmovnz(c.rax, c.rcx);  // !(Q ^ M): subtract
        }
        c.mov(c.edx, c.r(in.n));
        c.lea(c.rdx, c.ptr[c.rbp + c.rdx * 2]);  // RBP = T: only ever written 32 bits or 8 at a time
        c.add(c.rdx, c.rax);
    }
    c.mov(c.r(in.n), c.edx);
    c.bt(c.rdx, 32);  // CF = the new Q ^ M
    c.setnc(c.t_byte());
    c.t_set();
    c.q_left_by_div1();
    if (m != n && host_shifts_without_flags() && c.next_is_div1(m, n)) {
        // Another DIV1 of the same follows: the sum moved up so that its sign is Q ^ M, and the
        // two addends of the next step, none of which touches the flags but the TEST.
        c.mov(c.esi, 31);
        c.shlx(c.rdx, c.rdx, c.rsi);
        c.mov(c.eax, c.r(m));
        c.shlx(c.rdi, c.rax, c.rsi);  // D << 31: Q != M, add; T = 0
        c.lea(c.rcx, c.ptr[c.rax - 2]);
        c.not_(c.rcx);
        c.shlx(c.rcx, c.rcx, c.rsi);  // (1 - D) << 31: Q == M, subtract; T = 1
        c.test(c.rdx, c.rdx);
        c.division_chain_here(m, n);
    }
}

void x64_mul_l(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.r(in.n));
    c.imul(c.eax, c.r(in.m));
    c.mov(c.macl(), c.eax);
    c.mac_left_in_registers(true, false);
}

void x64_muls_w(X64Compiler& c, const PlannedInstruction& in)
{
    c.movsx(c.eax, c.r_word(in.n));
    c.movsx(c.ecx, c.r_word(in.m));
    c.imul(c.eax, c.ecx);
    c.mov(c.macl(), c.eax);
    c.mac_left_in_registers(true, false);
}

void x64_mulu_w(X64Compiler& c, const PlannedInstruction& in)
{
    c.movzx(c.eax, c.r_word(in.n));
    c.movzx(c.ecx, c.r_word(in.m));
    c.imul(c.eax, c.ecx);
    c.mov(c.macl(), c.eax);
    c.mac_left_in_registers(true, false);
}

void x64_dmuls_l(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.r(in.n));
    c.imul(c.r(in.m));
    c.mov(c.macl(), c.eax);
    c.mov(c.mach(), c.edx);
    c.mac_left_in_registers(true, true);
}

void x64_dmulu_l(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.r(in.n));
    c.mul(c.r(in.m));
    c.mov(c.macl(), c.eax);
    c.mov(c.mach(), c.edx);
    c.mac_left_in_registers(true, true);
}

namespace {

enum class Shift { left, right, arithmetic_right, rotate_left, rotate_right, rotate_left_t, rotate_right_t };

// Shifts by one with T = the bit shifted out.
void shift_one(X64Compiler& c, const PlannedInstruction& in, Shift shift)
{
    const Xbyak::Operand& rn = c.r(in.n);
    switch (shift) {
    case Shift::left: c.shl(rn, 1); break;
    case Shift::right: c.shr(rn, 1); break;
    case Shift::arithmetic_right: c.sar(rn, 1); break;
    case Shift::rotate_left: c.rol(rn, 1); break;
    case Shift::rotate_right: c.ror(rn, 1); break;
    case Shift::rotate_left_t:
        c.t_into_cf();
        c.rcl(rn, 1);
        break;
    case Shift::rotate_right_t:
        c.t_into_cf();
        c.rcr(rn, 1);
        break;
    }
    c.setc(c.t_byte());
    c.t_set_from_carry();
}

void shift_left_by(X64Compiler& c, const PlannedInstruction& in, int count)
{
    c.shl(c.r(in.n), count);
}

void shift_right_by(X64Compiler& c, const PlannedInstruction& in, int count)
{
    c.shr(c.r(in.n), count);
}

// SHAD and SHLD: Rm >= 0 shifts left by Rm & 31; Rm < 0 shifts right by 32 - (Rm & 31), where
// a count of 32 (Rm & 31 = 0) gives the sign (SHAD) or 0 (SHLD).
void dynamic_shift(X64Compiler& c, const PlannedInstruction& in, bool arithmetic)
{
    int32_t count = 0;
    if (c.set_by_immediate(in.m, &count)) {
        // The count a MOV #imm of the block set: a shift by a constant, no test of its sign.
        count_shortcut(Shortcut::shift_by_known_count);
        const int bits = count & 31;
        if (count >= 0) {
            if (bits != 0) {
                c.shl(c.r(in.n), bits);
            }
        } else if (bits == 0) {
            if (arithmetic) {
                c.sar(c.r(in.n), 31);
            } else {
                c.mov(c.r(in.n), 0);
            }
        } else if (arithmetic) {
            c.sar(c.r(in.n), 32 - bits);
        } else {
            c.shr(c.r(in.n), 32 - bits);
        }
        return;
    }
    using When = X64Compiler::When;
    c.mov(c.ecx, c.r(in.m));
    c.mov(c.eax, c.r(in.n));
    c.test(c.ecx, c.ecx);
    const X64Compiler::ForwardJump right = c.jump_forward(When::sign);
    c.shl(c.eax, c.cl);  // the processor takes the count modulo 32, as Rm & 31
    const X64Compiler::ForwardJump left_done = c.jump_forward(When::always);
    c.land(right);
    c.and_(c.ecx, 31);
    const X64Compiler::ForwardJump full = c.jump_forward(When::zero);
    c.neg(c.ecx);  // (32 - count) modulo 32
    if (arithmetic) {
        c.sar(c.eax, c.cl);
    } else {
        c.shr(c.eax, c.cl);
    }
    const X64Compiler::ForwardJump right_done = c.jump_forward(When::always);
    c.land(full);
    if (arithmetic) {
        c.sar(c.eax, 31);
    } else {
        c.xor_(c.eax, c.eax);
    }
    c.land(left_done);
    c.land(right_done);
    c.mov(c.r(in.n), c.eax);
}

}  // namespace

void x64_shll(X64Compiler& c, const PlannedInstruction& in) { shift_one(c, in, Shift::left); }
void x64_shlr(X64Compiler& c, const PlannedInstruction& in) { shift_one(c, in, Shift::right); }
void x64_shar(X64Compiler& c, const PlannedInstruction& in) { shift_one(c, in, Shift::arithmetic_right); }
void x64_rotl(X64Compiler& c, const PlannedInstruction& in) { shift_one(c, in, Shift::rotate_left); }
void x64_rotr(X64Compiler& c, const PlannedInstruction& in) { shift_one(c, in, Shift::rotate_right); }
void x64_rotcl(X64Compiler& c, const PlannedInstruction& in)
{
    if (in.fused != 0) {
        division_run(c, in);
        return;
    }
    // After DIV1, Q ^ M goes into Rn's bit 0 as !T; kept in DL too when CF holds it, so that a
    // DIV1 right after need not wait for the rotation.
    const bool q_from_t = c.q_source() == X64CodeState::Q_FROM_T;
    const bool q_in_cf = c.q_in_cf();
    if (q_in_cf && c.r(in.n).isREG() && host_shifts_without_flags()) {
        // SHRX takes the sign without touching the flags: CF still holds Q ^ M for a DIV1 right
        // after, which then waits for neither a test nor the rotation.
        const Xbyak::Reg32 rn(c.r(in.n).getIdx());
        c.mov(c.esi, 31);
        c.shrx(c.ecx, rn, c.esi);
        c.lea(rn, c.ptr[c.rbp + Xbyak::Reg64(rn.getIdx()) * 2]);
        c.mov(c.ebp, c.ecx);
        c.t_set();
        c.q_rotated_into(in.n, false, true);
        return;
    }
    if (q_in_cf) {
        c.setc(c.dl);
    }
    if (q_in_cf && c.r(in.n).isREG()) {
        // The new T is Rn's old sign, which need not wait for the old T as RCL would.
        const Xbyak::Reg32 rn(c.r(in.n).getIdx());
        c.mov(c.ecx, rn);
        c.shr(c.ecx, 31);
        c.lea(rn, c.ptr[c.rbp + Xbyak::Reg64(rn.getIdx()) * 2]);
        c.mov(c.ebp, c.ecx);
        c.t_set();
        c.q_rotated_into(in.n, true);
        return;
    }
    shift_one(c, in, Shift::rotate_left_t);
    if (q_from_t) {
        c.q_rotated_into(in.n, q_in_cf);
    }
}
void x64_rotcr(X64Compiler& c, const PlannedInstruction& in) { shift_one(c, in, Shift::rotate_right_t); }
void x64_shll2(X64Compiler& c, const PlannedInstruction& in) { shift_left_by(c, in, 2); }
void x64_shll8(X64Compiler& c, const PlannedInstruction& in) { shift_left_by(c, in, 8); }
void x64_shll16(X64Compiler& c, const PlannedInstruction& in) { shift_left_by(c, in, 16); }
void x64_shlr2(X64Compiler& c, const PlannedInstruction& in) { shift_right_by(c, in, 2); }
void x64_shlr8(X64Compiler& c, const PlannedInstruction& in) { shift_right_by(c, in, 8); }
void x64_shlr16(X64Compiler& c, const PlannedInstruction& in) { shift_right_by(c, in, 16); }
void x64_shad(X64Compiler& c, const PlannedInstruction& in) { dynamic_shift(c, in, true); }
void x64_shld(X64Compiler& c, const PlannedInstruction& in) { dynamic_shift(c, in, false); }

namespace {

// Register to register through EAX.
void copy(X64Compiler& c, const Xbyak::Operand& to, const Xbyak::Operand& from)
{
    c.mov(c.eax, from);
    c.mov(to, c.eax);
}

}  // namespace

void x64_lds_mach(X64Compiler& c, const PlannedInstruction& in) { copy(c, c.mach(), c.r(in.m)); }
void x64_lds_macl(X64Compiler& c, const PlannedInstruction& in) { copy(c, c.macl(), c.r(in.m)); }
void x64_lds_pr(X64Compiler& c, const PlannedInstruction& in) { copy(c, c.pr(), c.r(in.m)); }
// Right after a multiplication, MACH and MACL are taken from where it left them, not loaded back
// from CpuContext just after their store.
void x64_sts_mach(X64Compiler& c, const PlannedInstruction& in)
{
    if (!c.mach_in_edx()) {
        copy(c, c.r(in.n), c.mach());
        return;
    }
    count_shortcut(Shortcut::mac_forwarded);
    const bool macl = c.macl_in_eax();
    c.mov(c.r(in.n), c.edx);
    c.mac_left_in_registers(macl, true);
}

void x64_sts_macl(X64Compiler& c, const PlannedInstruction& in)
{
    if (!c.macl_in_eax()) {
        copy(c, c.r(in.n), c.macl());
        return;
    }
    count_shortcut(Shortcut::mac_forwarded);
    const bool mach = c.mach_in_edx();
    c.mov(c.r(in.n), c.eax);
    c.mac_left_in_registers(true, mach);
}
void x64_sts_pr(X64Compiler& c, const PlannedInstruction& in) { copy(c, c.r(in.n), c.pr()); }
void x64_ldc_gbr(X64Compiler& c, const PlannedInstruction& in) { copy(c, c.gbr(), c.r(in.m)); }
void x64_stc_gbr(X64Compiler& c, const PlannedInstruction& in) { copy(c, c.r(in.n), c.gbr()); }

}  // namespace talvo
