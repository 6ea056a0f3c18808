// Inline code for register moves, arithmetic, logic, compares, shifts, DIV0/DIV1, multiplies and
// the system register moves: the interpreter routines' effects, worked on CpuContext directly.
#include "cpu/decode_tree.h"
#include "translator/translation.h"
#include "translator/x64/compiler.h"
#include "translator/x64/emitters.h"

namespace talvo {

namespace {

uint32_t n_of(uint32_t op) { return field_n(op); }
uint32_t m_of(uint32_t op) { return field_m(op); }
int32_t imm_of(uint32_t op) { return static_cast<int32_t>(sext8(op)); }

// Rn = f(Rm) through EAX.
template <typename Body>
void unary(X64Compiler& c, uint32_t op, Body body)
{
    c.mov(c.eax, c.r(m_of(op)));
    body();
    c.mov(c.r(n_of(op)), c.eax);
    c.next();
}

}  // namespace

namespace {

// Whether the opcode is ADD #imm,Rn.
bool is_add_imm_to(int32_t opcode, uint32_t n)
{
    constexpr int ADD_IMMEDIATE = row_with_syntax("ADD #imm,Rn");
    return opcode >= 0 && instruction_row(static_cast<uint32_t>(opcode)) == ADD_IMMEDIATE &&
           instruction_patterns[ADD_IMMEDIATE].register_of(static_cast<uint32_t>(opcode), Role::n) == n;
}

// Whether the opcode is MOV.L @(disp,Rn),Rn.
bool is_load_over_base(int32_t opcode, uint32_t n)
{
    constexpr int LOAD = row_with_syntax("MOV.L @(disp,Rm),Rn");
    const InstructionPattern& load = instruction_patterns[LOAD];
    return opcode >= 0 && instruction_row(static_cast<uint32_t>(opcode)) == LOAD &&
           load.register_of(static_cast<uint32_t>(opcode), Role::n) == n &&
           load.register_of(static_cast<uint32_t>(opcode), Role::m) == n;
}

}  // namespace

// MOV Rm,Rn then ADD #imm,Rn, the way compiled code makes an address from a frame pointer, is
// one LEA when both registers are cached. When a MOV.L @(disp,Rn),Rn follows, the sum is only
// that load's address and is overwritten by it: the three are one load at Rm + imm + disp, and no
// routine the load may call can see Rn before it is loaded.
void x64_mov(X64Compiler& c, uint32_t op)
{
    const Xbyak::Operand& from = c.r(m_of(op));
    const Xbyak::Operand& to = c.r(n_of(op));
    const int32_t following = c.next_opcode();
    const int32_t third = is_add_imm_to(following, n_of(op)) ? c.next_opcode(2) : -1;
    if (is_load_over_base(third, n_of(op))) {
        const uint32_t displacement = static_cast<uint32_t>(imm_of(following)) + field_disp4(third) * 4;
        count_shortcut(Shortcut::frame_load);
        c.next();
        c.take_next();
        c.step_to_next();
        emit_load(c, 4, register_address(c, m_of(op), displacement), to);
        c.next();
        return;
    }
    if (from.isREG() && to.isREG() && is_add_imm_to(following, n_of(op))) {
        count_shortcut(Shortcut::address_lea);
        c.lea(static_cast<const Xbyak::Reg32&>(to), c.ptr[Xbyak::Reg64(from.getIdx()) + imm_of(following)]);
        c.next();
        c.take_next();
        return;
    }
    if (from.isREG() || to.isREG()) {
        c.mov(to, from);
        c.next();
    } else {
        unary(c, op, [] {});
    }
}

void x64_mov_imm(X64Compiler& c, uint32_t op)
{
    c.mov(c.r(n_of(op)), imm_of(op));
    c.next();
}

void x64_movt(X64Compiler& c, uint32_t op)
{
    c.t_into(c.r(n_of(op)));
    c.next();
}

void x64_swap_b(X64Compiler& c, uint32_t op) { unary(c, op, [&] { c.rol(c.ax, 8); }); }
void x64_swap_w(X64Compiler& c, uint32_t op) { unary(c, op, [&] { c.rol(c.eax, 16); }); }

void x64_xtrct(X64Compiler& c, uint32_t op)
{
    c.mov(c.eax, c.r(m_of(op)));
    c.shl(c.eax, 16);
    c.mov(c.ecx, c.r(n_of(op)));
    c.shr(c.ecx, 16);
    c.or_(c.eax, c.ecx);
    c.mov(c.r(n_of(op)), c.eax);
    c.next();
}

void x64_exts_b(X64Compiler& c, uint32_t op) { unary(c, op, [&] { c.movsx(c.eax, c.al); }); }
void x64_exts_w(X64Compiler& c, uint32_t op) { unary(c, op, [&] { c.movsx(c.eax, c.ax); }); }
void x64_extu_b(X64Compiler& c, uint32_t op) { unary(c, op, [&] { c.movzx(c.eax, c.al); }); }
void x64_extu_w(X64Compiler& c, uint32_t op) { unary(c, op, [&] { c.movzx(c.eax, c.ax); }); }
void x64_not(X64Compiler& c, uint32_t op) { unary(c, op, [&] { c.not_(c.eax); }); }
void x64_neg(X64Compiler& c, uint32_t op) { unary(c, op, [&] { c.neg(c.eax); }); }

namespace {

// Rn op= Rm, with the flags of the operation left for a T producer. One operand may be a
// CpuContext field where the other is a cached register.
template <typename Op>
void binary(X64Compiler& c, uint32_t op, Op operation)
{
    const Xbyak::Operand& rm = c.r(m_of(op));
    const Xbyak::Operand& rn = c.r(n_of(op));
    if (rm.isREG() || rn.isREG()) {
        operation(rn, rm);
        return;
    }
    c.mov(c.eax, rm);
    operation(rn, c.eax);
}

}  // namespace

void x64_add(X64Compiler& c, uint32_t op)
{
    binary(c, op, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.add(rn, rm); });
    c.next();
}

void x64_add_imm(X64Compiler& c, uint32_t op)
{
    c.add(c.r(n_of(op)), imm_of(op));
    c.next();
}

void x64_sub(X64Compiler& c, uint32_t op)
{
    binary(c, op, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.sub(rn, rm); });
    c.next();
}

void x64_and(X64Compiler& c, uint32_t op)
{
    binary(c, op, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.and_(rn, rm); });
    c.next();
}

void x64_or(X64Compiler& c, uint32_t op)
{
    binary(c, op, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.or_(rn, rm); });
    c.next();
}

void x64_xor(X64Compiler& c, uint32_t op)
{
    binary(c, op, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.xor_(rn, rm); });
    c.next();
}

// The logic immediates are zero-extended.
void x64_and_imm(X64Compiler& c, uint32_t op)
{
    c.and_(c.r(0), static_cast<uint32_t>(field_imm8(op)));
    c.next();
}

void x64_or_imm(X64Compiler& c, uint32_t op)
{
    c.or_(c.r(0), static_cast<uint32_t>(field_imm8(op)));
    c.next();
}

void x64_xor_imm(X64Compiler& c, uint32_t op)
{
    c.xor_(c.r(0), static_cast<uint32_t>(field_imm8(op)));
    c.next();
}

// T from the carry or borrow, which ADC/SBB compute exactly as the routines' 33-bit sums. CF = T
// comes first, so that one right after a carry needs no instruction (the MOV leaves CF alone).
void x64_addc(X64Compiler& c, uint32_t op)
{
    c.t_into_cf();
    c.mov(c.eax, c.r(m_of(op)));
    c.adc(c.r(n_of(op)), c.eax);
    c.setc(c.t_byte());
    c.t_set_from_carry();
    c.next();
}

void x64_subc(X64Compiler& c, uint32_t op)
{
    c.t_into_cf();
    c.mov(c.eax, c.r(m_of(op)));
    c.sbb(c.r(n_of(op)), c.eax);
    c.setc(c.t_byte());
    c.t_set_from_carry();
    c.next();
}

void x64_negc(X64Compiler& c, uint32_t op)
{
    c.xor_(c.eax, c.eax);
    c.t_into_cf();
    c.sbb(c.eax, c.r(m_of(op)));
    c.setc(c.t_byte());
    c.mov(c.r(n_of(op)), c.eax);
    c.t_set_from_carry();
    c.next();
}

void x64_addv(X64Compiler& c, uint32_t op)
{
    binary(c, op, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.add(rn, rm); });
    c.seto(c.t_byte());
    c.t_set();
    c.next();
}

void x64_subv(X64Compiler& c, uint32_t op)
{
    binary(c, op, [&](const Xbyak::Operand& rn, const Xbyak::Operand& rm) { c.sub(rn, rm); });
    c.seto(c.t_byte());
    c.t_set();
    c.next();
}

namespace {

enum class Condition { equal, above_equal, greater_equal, above, greater, not_equal };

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
    c.next();
}

// T = Rn <condition> Rm.
void compare(X64Compiler& c, uint32_t op, Condition condition)
{
    if (c.r(n_of(op)).isREG() || c.r(m_of(op)).isREG()) {
        c.cmp(c.r(n_of(op)), c.r(m_of(op)));
    } else {
        c.mov(c.eax, c.r(n_of(op)));
        c.cmp(c.eax, c.r(m_of(op)));
    }
    set_t_if(c, condition);
}

}  // namespace

void x64_cmp_eq(X64Compiler& c, uint32_t op) { compare(c, op, Condition::equal); }
void x64_cmp_hs(X64Compiler& c, uint32_t op) { compare(c, op, Condition::above_equal); }
void x64_cmp_ge(X64Compiler& c, uint32_t op) { compare(c, op, Condition::greater_equal); }
void x64_cmp_hi(X64Compiler& c, uint32_t op) { compare(c, op, Condition::above); }
void x64_cmp_gt(X64Compiler& c, uint32_t op) { compare(c, op, Condition::greater); }

void x64_cmp_pz(X64Compiler& c, uint32_t op)
{
    c.cmp(c.r(n_of(op)), 0);
    set_t_if(c, Condition::greater_equal);
}

void x64_cmp_pl(X64Compiler& c, uint32_t op)
{
    c.cmp(c.r(n_of(op)), 0);
    set_t_if(c, Condition::greater);
}

void x64_cmp_eq_imm(X64Compiler& c, uint32_t op)
{
    c.cmp(c.r(0), imm_of(op));
    set_t_if(c, Condition::equal);
}

// T when any byte of Rn ^ Rm is zero: (x - 0x01010101) & ~x & 0x80808080 is nonzero exactly then.
void x64_cmp_str(X64Compiler& c, uint32_t op)
{
    c.mov(c.eax, c.r(n_of(op)));
    c.xor_(c.eax, c.r(m_of(op)));
    c.lea(c.ecx, c.ptr[c.eax - 0x01010101]);
    c.not_(c.eax);
    c.and_(c.eax, c.ecx);
    c.test(c.eax, 0x80808080);
    set_t_if(c, Condition::not_equal);
}

void x64_tst(X64Compiler& c, uint32_t op)
{
    c.mov(c.eax, c.r(n_of(op)));
    c.test(c.r(m_of(op)), c.eax);
    set_t_if(c, Condition::equal);
}

void x64_tst_imm(X64Compiler& c, uint32_t op)
{
    c.test(c.r(0), static_cast<uint32_t>(field_imm8(op)));
    set_t_if(c, Condition::equal);
}

void x64_dt(X64Compiler& c, uint32_t op)
{
    c.sub(c.r(n_of(op)), 1);
    set_t_if(c, Condition::equal);
}

void x64_clrt(X64Compiler& c, uint32_t)
{
    c.set_t_to(false);
    c.next();
}

void x64_sett(X64Compiler& c, uint32_t)
{
    c.set_t_to(true);
    c.next();
}

void x64_nop(X64Compiler& c, uint32_t) { c.next(); }

void x64_div0u(X64Compiler& c, uint32_t)
{
    c.and_(c.sr(), ~(SR_Q | SR_M | SR_T));
    c.t_written_to_sr();
    c.next();
}

// Q = Rn's sign, M = Rm's sign, T = Q ^ M.
void x64_div0s(X64Compiler& c, uint32_t op)
{
    c.mov(c.eax, c.r(n_of(op)));
    c.shr(c.eax, 31);
    c.mov(c.ecx, c.r(m_of(op)));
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
    c.next();
}

// One step of the non-restoring division, as op_div1: the divisor is read before Rn changes;
// Rn = Rn << 1 | T; subtract when Q == M, else add; Q = old sign ^ carry ^ M; T = (Q == M).
// Q goes to SR, T to EBP.
// Both the subtraction and the addition are made and the one Q and M choose is kept: the choice
// changes from step to step of a division, where a branch would be mispredicted half the time.
// T is read first, so EBP is free until it takes the new T.
void x64_div1(X64Compiler& c, uint32_t op)
{
    c.mov(c.esi, c.r(m_of(op)));       // divisor
    c.mov(c.eax, c.r(n_of(op)));
    c.t_into_cf();
    c.rcl(c.eax, 1);                   // Rn << 1 | T; CF = the old sign of Rn
    c.setc(c.dl);
    c.movzx(c.edx, c.dl);
    c.mov(c.ebp, c.eax);
    c.sub(c.ebp, c.esi);
    c.setc(c.cl);                      // the borrow of the subtraction
    c.add(c.eax, c.esi);
    c.setc(c.ch);                      // the carry of the addition
    c.mov(c.edi, c.sr());
    c.mov(c.esi, c.edi);
    c.shr(c.esi, 1);                   // M moved to Q's place
    c.xor_(c.esi, c.edi);
    c.test(c.esi, SR_Q);               // Q == M: subtract
    c.cmovz(c.eax, c.ebp);
    c.movzx(c.esi, c.cl);
    c.movzx(c.ecx, c.ch);
    c.cmovz(c.ecx, c.esi);
    c.mov(c.r(n_of(op)), c.eax);
    c.xor_(c.ecx, c.edx);              // old sign ^ carry
    c.mov(c.edx, c.edi);
    c.shr(c.edx, 9);
    c.and_(c.edx, 1);                  // M
    c.xor_(c.ecx, c.edx);              // new Q
    c.xor_(c.edx, c.ecx);
    c.xor_(c.edx, 1);                  // T = (Q == M)
    c.shl(c.ecx, 8);
    c.and_(c.edi, ~SR_Q);
    c.or_(c.edi, c.ecx);
    c.mov(c.sr(), c.edi);
    c.mov(c.ebp, c.edx);
    c.t_set();
    c.next();
}

void x64_mul_l(X64Compiler& c, uint32_t op)
{
    c.mov(c.eax, c.r(n_of(op)));
    c.imul(c.eax, c.r(m_of(op)));
    c.mov(c.macl(), c.eax);
    c.next();
}

void x64_muls_w(X64Compiler& c, uint32_t op)
{
    c.movsx(c.eax, c.r_word(n_of(op)));
    c.movsx(c.ecx, c.r_word(m_of(op)));
    c.imul(c.eax, c.ecx);
    c.mov(c.macl(), c.eax);
    c.next();
}

void x64_mulu_w(X64Compiler& c, uint32_t op)
{
    c.movzx(c.eax, c.r_word(n_of(op)));
    c.movzx(c.ecx, c.r_word(m_of(op)));
    c.imul(c.eax, c.ecx);
    c.mov(c.macl(), c.eax);
    c.next();
}

void x64_dmuls_l(X64Compiler& c, uint32_t op)
{
    c.mov(c.eax, c.r(n_of(op)));
    c.imul(c.r(m_of(op)));
    c.mov(c.macl(), c.eax);
    c.mov(c.mach(), c.edx);
    c.next();
}

void x64_dmulu_l(X64Compiler& c, uint32_t op)
{
    c.mov(c.eax, c.r(n_of(op)));
    c.mul(c.r(m_of(op)));
    c.mov(c.macl(), c.eax);
    c.mov(c.mach(), c.edx);
    c.next();
}

namespace {

enum class Shift { left, right, arithmetic_right, rotate_left, rotate_right, rotate_left_t, rotate_right_t };

// Shifts by one with T = the bit shifted out.
void shift_one(X64Compiler& c, uint32_t op, Shift shift)
{
    const Xbyak::Operand& rn = c.r(n_of(op));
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
    c.next();
}

void shift_left_by(X64Compiler& c, uint32_t op, int count)
{
    c.shl(c.r(n_of(op)), count);
    c.next();
}

void shift_right_by(X64Compiler& c, uint32_t op, int count)
{
    c.shr(c.r(n_of(op)), count);
    c.next();
}

// SHAD and SHLD: Rm >= 0 shifts left by Rm & 31; Rm < 0 shifts right by 32 - (Rm & 31), where
// a count of 32 (Rm & 31 = 0) gives the sign (SHAD) or 0 (SHLD).
void dynamic_shift(X64Compiler& c, uint32_t op, bool arithmetic)
{
    Xbyak::Label right, full, done;
    c.mov(c.ecx, c.r(m_of(op)));
    c.mov(c.eax, c.r(n_of(op)));
    c.test(c.ecx, c.ecx);
    c.js(right);
    c.shl(c.eax, c.cl);  // the processor takes the count modulo 32, as Rm & 31
    c.jmp(done);
    c.L(right);
    c.and_(c.ecx, 31);
    c.jz(full);
    c.neg(c.ecx);  // (32 - count) modulo 32
    if (arithmetic) {
        c.sar(c.eax, c.cl);
    } else {
        c.shr(c.eax, c.cl);
    }
    c.jmp(done);
    c.L(full);
    if (arithmetic) {
        c.sar(c.eax, 31);
    } else {
        c.xor_(c.eax, c.eax);
    }
    c.L(done);
    c.mov(c.r(n_of(op)), c.eax);
    c.next();
}

}  // namespace

void x64_shll(X64Compiler& c, uint32_t op) { shift_one(c, op, Shift::left); }
void x64_shlr(X64Compiler& c, uint32_t op) { shift_one(c, op, Shift::right); }
void x64_shar(X64Compiler& c, uint32_t op) { shift_one(c, op, Shift::arithmetic_right); }
void x64_rotl(X64Compiler& c, uint32_t op) { shift_one(c, op, Shift::rotate_left); }
void x64_rotr(X64Compiler& c, uint32_t op) { shift_one(c, op, Shift::rotate_right); }
void x64_rotcl(X64Compiler& c, uint32_t op) { shift_one(c, op, Shift::rotate_left_t); }
void x64_rotcr(X64Compiler& c, uint32_t op) { shift_one(c, op, Shift::rotate_right_t); }
void x64_shll2(X64Compiler& c, uint32_t op) { shift_left_by(c, op, 2); }
void x64_shll8(X64Compiler& c, uint32_t op) { shift_left_by(c, op, 8); }
void x64_shll16(X64Compiler& c, uint32_t op) { shift_left_by(c, op, 16); }
void x64_shlr2(X64Compiler& c, uint32_t op) { shift_right_by(c, op, 2); }
void x64_shlr8(X64Compiler& c, uint32_t op) { shift_right_by(c, op, 8); }
void x64_shlr16(X64Compiler& c, uint32_t op) { shift_right_by(c, op, 16); }
void x64_shad(X64Compiler& c, uint32_t op) { dynamic_shift(c, op, true); }
void x64_shld(X64Compiler& c, uint32_t op) { dynamic_shift(c, op, false); }

namespace {

// Register to register through EAX; the register operand of these rows is in bits 8-11.
void copy(X64Compiler& c, const Xbyak::Operand& to, const Xbyak::Operand& from)
{
    c.mov(c.eax, from);
    c.mov(to, c.eax);
    c.next();
}

}  // namespace

void x64_lds_mach(X64Compiler& c, uint32_t op) { copy(c, c.mach(), c.r(n_of(op))); }
void x64_lds_macl(X64Compiler& c, uint32_t op) { copy(c, c.macl(), c.r(n_of(op))); }
void x64_lds_pr(X64Compiler& c, uint32_t op) { copy(c, c.pr(), c.r(n_of(op))); }
void x64_sts_mach(X64Compiler& c, uint32_t op) { copy(c, c.r(n_of(op)), c.mach()); }
void x64_sts_macl(X64Compiler& c, uint32_t op) { copy(c, c.r(n_of(op)), c.macl()); }
void x64_sts_pr(X64Compiler& c, uint32_t op) { copy(c, c.r(n_of(op)), c.pr()); }
void x64_ldc_gbr(X64Compiler& c, uint32_t op) { copy(c, c.gbr(), c.r(n_of(op))); }
void x64_stc_gbr(X64Compiler& c, uint32_t op) { copy(c, c.r(n_of(op)), c.gbr()); }

}  // namespace talvo
