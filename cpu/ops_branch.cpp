// Branches, delayed branches, calls and returns, TRAPA and RTE. A delayed branch runs its slot
// through interp_step; the slot leaves pc at the branch address + 4 when it is ordinary.
#include "cpu/cpu_context.h"
#include "cpu/interpreter.h"
#include "cpu/ops.h"

namespace talvo {

namespace {

uint32_t disp8(uint32_t op) { return sext8(op) * 2; }
uint32_t disp12(uint32_t op) { return sext12(op) * 2; }

void conditional_branch(uint32_t op, bool taken)
{
    cpu.pc = taken ? cpu.pc + 4 + disp8(op) : cpu.pc + 2;
}

void conditional_delayed_branch(uint32_t op, bool taken)
{
    if (!taken) {
        cpu.pc += 2;  // the slot instruction runs next as an ordinary instruction
        return;
    }
    interp_step();
    cpu.pc += disp8(op);
}

}  // namespace

void op_bt(uint32_t op) { conditional_branch(op, t_bit() != 0); }
void op_bf(uint32_t op) { conditional_branch(op, t_bit() == 0); }
void op_bt_s(uint32_t op) { conditional_delayed_branch(op, t_bit() != 0); }
void op_bf_s(uint32_t op) { conditional_delayed_branch(op, t_bit() == 0); }

void op_bra(uint32_t op)
{
    interp_step();
    cpu.pc += disp12(op);
}

void op_bsr(uint32_t op)
{
    cpu.pr = cpu.pc + 4;
    interp_step();
    cpu.pc += disp12(op);
}

// BRAF, BSRF, JMP and JSR fix their target before the slot runs.
void op_braf(uint32_t op)
{
    const uint32_t target = cpu.pc + 4 + cpu.r[field_n(op)];
    interp_step();
    cpu.pc = target;
}

void op_bsrf(uint32_t op)
{
    const uint32_t target = cpu.pc + 4 + cpu.r[field_n(op)];
    cpu.pr = cpu.pc + 4;
    interp_step();
    cpu.pc = target;
}

void op_jmp(uint32_t op)
{
    const uint32_t target = cpu.r[field_n(op)];
    interp_step();
    cpu.pc = target;
}

void op_jsr(uint32_t op)
{
    cpu.pr = cpu.pc + 4;
    const uint32_t target = cpu.r[field_n(op)];
    interp_step();
    cpu.pc = target;
}

// RTS and RTE read PR and SPC after the slot, so the slot may decide the return address.
void op_rts(uint32_t)
{
    interp_step();
    cpu.pc = cpu.pr;
}

void op_rte(uint32_t)
{
    cpu.sr = cpu.ssr;
    interp_step();
    cpu.pc = cpu.spc;
}

namespace {
TrapHandler trap_handler = nullptr;
}  // namespace

void set_trap_handler(TrapHandler handler) { trap_handler = handler; }

void op_trapa(uint32_t op)
{
    if (trap_handler != nullptr && trap_handler(field_imm8(op))) {
        cpu.pc += 2;
        return;
    }
    cpu.ssr = cpu.sr;
    cpu.spc = cpu.pc + 2;
    cpu.sr |= 0x70000000;
    cpu.pc = cpu.vbr + 0x100;
}

}  // namespace talvo
