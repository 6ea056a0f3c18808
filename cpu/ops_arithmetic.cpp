// Integer arithmetic, compares, multiply and multiply-accumulate, division steps.
#include "cpu/cpu_context.h"
#include "cpu/ops.h"
#include "memory/memory_access.h"

namespace talvo {

namespace {

// Both helpers return references into the register file. With m = n they name the same register,
// so a routine that needs an old operand must read it before writing Rn.
uint32_t& rn(uint32_t op) { return cpu.r[field_n(op)]; }
uint32_t& rm(uint32_t op) { return cpu.r[field_m(op)]; }
void next() { cpu.pc += 2; }
int32_t as_signed(uint32_t x) { return static_cast<int32_t>(x); }

bool q_bit() { return (cpu.sr & SR_Q) != 0; }
bool m_bit() { return (cpu.sr & SR_M) != 0; }
void set_q(bool v) { cpu.sr = (cpu.sr & ~SR_Q) | (v ? SR_Q : 0); }
void set_m(bool v) { cpu.sr = (cpu.sr & ~SR_M) | (v ? SR_M : 0); }

uint64_t mac() { return (static_cast<uint64_t>(cpu.mach) << 32) | cpu.macl; }
void set_mac(uint64_t v)
{
    cpu.mach = static_cast<uint32_t>(v >> 32);
    cpu.macl = static_cast<uint32_t>(v);
}

}  // namespace

void op_add(uint32_t op) { rn(op) += rm(op); next(); }
void op_add_imm(uint32_t op) { rn(op) += sext8(op); next(); }

void op_addc(uint32_t op)
{
    // The 64-bit sum keeps the carry in bit 32: 0xFFFFFFFF + 0 with T = 1 gives 0x100000000, which
    // stores 0 and sets T.
    const uint64_t sum = static_cast<uint64_t>(rn(op)) + rm(op) + t_bit();
    rn(op) = static_cast<uint32_t>(sum);
    set_t((sum >> 32) != 0);
    next();
}

void op_addv(uint32_t op)
{
    const uint32_t a = rn(op);
    const uint32_t b = rm(op);
    const uint32_t result = a + b;
    // Signed overflow means the operands agree in sign and the result does not: 0x7FFFFFFF + 1 =
    // 0x80000000 sets T.
    set_t((~(a ^ b) & (a ^ result)) >> 31);
    rn(op) = result;
    next();
}

void op_sub(uint32_t op) { rn(op) -= rm(op); next(); }

void op_subc(uint32_t op)
{
    const uint32_t t0 = rn(op);
    const uint32_t t1 = t0 - rm(op);
    const uint32_t result = t1 - t_bit();
    rn(op) = result;
    // Either subtraction can borrow, and a borrow shows as an unsigned value that grew. For 0 - 0
    // with T = 1 the second test catches it: t1 is 0 and result 0xFFFFFFFF.
    set_t(t0 < t1 || t1 < result);
    next();
}

void op_subv(uint32_t op)
{
    const uint32_t a = rn(op);
    const uint32_t b = rm(op);
    const uint32_t result = a - b;
    // A difference overflows only when the operands differ in sign and the result's sign differs
    // from a's: 0x80000000 - 1 = 0x7FFFFFFF sets T.
    set_t(((a ^ b) & (a ^ result)) >> 31);
    rn(op) = result;
    next();
}

void op_neg(uint32_t op) { rn(op) = 0 - rm(op); next(); }

void op_negc(uint32_t op)
{
    const uint32_t t = 0 - rm(op);
    const uint32_t result = t - t_bit();
    rn(op) = result;
    // Negating any nonzero Rm borrows, which is t != 0. The second test covers Rm = 0 with T = 1,
    // where result wraps to 0xFFFFFFFF.
    set_t(t != 0 || t < result);
    next();
}

void op_cmp_eq(uint32_t op) { set_t(rn(op) == rm(op)); next(); }
void op_cmp_hs(uint32_t op) { set_t(rn(op) >= rm(op)); next(); }
void op_cmp_ge(uint32_t op) { set_t(as_signed(rn(op)) >= as_signed(rm(op))); next(); }
void op_cmp_hi(uint32_t op) { set_t(rn(op) > rm(op)); next(); }
void op_cmp_gt(uint32_t op) { set_t(as_signed(rn(op)) > as_signed(rm(op))); next(); }
void op_cmp_pz(uint32_t op) { set_t(as_signed(rn(op)) >= 0); next(); }
void op_cmp_pl(uint32_t op) { set_t(as_signed(rn(op)) > 0); next(); }

void op_cmp_str(uint32_t op)
{
    const uint32_t x = rn(op) ^ rm(op);
    // A zero byte in the XOR marks equal bytes at the same position: 0x11223344 and 0x55226677
    // give 0x44005533, so T is set.
    set_t((x & 0xFF000000) == 0 || (x & 0x00FF0000) == 0 || (x & 0x0000FF00) == 0 || (x & 0x000000FF) == 0);
    next();
}

void op_cmp_eq_imm(uint32_t op) { set_t(cpu.r[0] == sext8(op)); next(); }

void op_dt(uint32_t op)
{
    // A count of 1 reaches 0 and sets T; a count of 0 wraps to 0xFFFFFFFF and clears it.
    rn(op) -= 1;
    set_t(rn(op) == 0);
    next();
}

void op_mul_l(uint32_t op) { cpu.macl = rn(op) * rm(op); next(); }

void op_muls_w(uint32_t op)
{
    cpu.macl = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(rn(op))) *
                                     static_cast<int32_t>(static_cast<int16_t>(rm(op))));
    next();
}

void op_mulu_w(uint32_t op) { cpu.macl = (rn(op) & 0xFFFF) * (rm(op) & 0xFFFF); next(); }

void op_dmuls_l(uint32_t op)
{
    // Widening comes before the multiplication so that the high half survives: -1 times 2 leaves
    // MACH 0xFFFFFFFF and MACL 0xFFFFFFFE.
    set_mac(static_cast<uint64_t>(static_cast<int64_t>(as_signed(rn(op))) * as_signed(rm(op))));
    next();
}

void op_dmulu_l(uint32_t op)
{
    set_mac(static_cast<uint64_t>(rn(op)) * rm(op));
    next();
}

// Prepares a signed division: Q, M and T set here are the state that the first op_div1 reads.
void op_div0s(uint32_t op)
{
    const bool q = (rn(op) >> 31) != 0;
    const bool m = (rm(op) >> 31) != 0;
    set_q(q);
    set_m(m);
    set_t(q != m);
    next();
}

void op_div0u(uint32_t)
{
    set_q(false);
    set_m(false);
    set_t(false);
    next();
}

// One step of non-restoring division: T is shifted into Rn, the divisor is subtracted if Q equals
// M and added otherwise, and the new quotient bit lands in T. After op_div0u, Rn = 1, T = 1 and
// divisor 3 give 3 - 3 = 0 and T = 1; divisor 4 borrows, giving Q = 1 and T = 0, so the next step
// adds.
void op_div1(uint32_t op)
{
    const bool old_q = q_bit();
    bool q = (rn(op) >> 31) != 0;
    const uint32_t divisor = rm(op);  // read before Rn changes: with m = n it is the old Rn
    rn(op) = (rn(op) << 1) | t_bit();
    const uint32_t before = rn(op);
    bool carry;
    if (old_q == m_bit()) {
        rn(op) = before - divisor;
        carry = rn(op) > before;
    } else {
        rn(op) = before + divisor;
        carry = rn(op) < before;
    }
    // Before this line q is the bit shifted out of Rn, in effect bit 32 of the partial remainder,
    // so the carry or borrow has to be folded into it.
    q = q ^ carry ^ m_bit();
    set_q(q);
    set_t(q == m_bit());
    next();
}

// Both multiply-accumulates read the operand at Rn first, then the one at Rm, advancing each
// register right after its read; with m = n they read two consecutive elements.
void op_mac_l(uint32_t op)
{
    const uint32_t a = read32(rn(op));
    rn(op) += 4;
    const uint32_t b = read32(rm(op));
    rm(op) += 4;
    const int64_t product = static_cast<int64_t>(as_signed(a)) * as_signed(b);
    // The addition is unsigned so that a wrap past 64 bits is well defined.
    int64_t sum = static_cast<int64_t>(mac() + static_cast<uint64_t>(product));
    if (cpu.sr & SR_S) {
        // With S set the sum is clamped to the signed 48-bit range, yet all 64 bits are stored:
        // the lower limit leaves MACH 0xFFFF8000 and MACL 0.
        constexpr int64_t max48 = 0x00007FFFFFFFFFFF;
        constexpr int64_t min48 = -0x0000800000000000;
        if (sum > max48) sum = max48;
        if (sum < min48) sum = min48;
    }
    set_mac(static_cast<uint64_t>(sum));
    next();
}

void op_mac_w(uint32_t op)
{
    const uint32_t a = read16(rn(op));
    rn(op) += 2;
    const uint32_t b = read16(rm(op));
    rm(op) += 2;
    const int32_t product = static_cast<int32_t>(static_cast<int16_t>(a)) * static_cast<int16_t>(b);
    if ((cpu.sr & SR_S) == 0) {
        set_mac(mac() + static_cast<uint64_t>(static_cast<int64_t>(product)));
    } else {
        // With S set only MACL accumulates, as a signed 32-bit value. The 64-bit sum lets
        // 0x7FFFFFFF + 1 be seen as too large instead of wrapping negative.
        const int64_t sum = static_cast<int64_t>(as_signed(cpu.macl)) + product;
        if (sum > 0x7FFFFFFF) {
            cpu.macl = 0x7FFFFFFF;
            cpu.mach |= 1;
        } else if (sum < -0x80000000LL) {
            cpu.macl = 0x80000000;
            cpu.mach |= 1;
        } else {
            cpu.macl = static_cast<uint32_t>(sum);
            cpu.mach &= ~1u;
        }
    }
    next();
}

}  // namespace talvo
