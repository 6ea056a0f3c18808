// Inline code for the branches. A delay slot is translated into the branch's block, once, with the
// same effects as the branch routines that run it through the interpreter: it runs with pc on the
// slot, except after JMP and JSR, whose inline slot runs with pc still on the jump (a MOVA or an
// access report in it sees the jump's address). A slot that holds a branch or an illegal opcode
// leaves the whole branch to its routine.
#include "cpu/ops.h"
#include "translator/x64/compiler.h"
#include "translator/x64/emitters.h"

namespace talvo {

namespace {

int32_t disp8(uint32_t op) { return static_cast<int32_t>(sext8(op)) * 2; }
int32_t disp12(uint32_t op) { return static_cast<int32_t>(sext12(op)) * 2; }

// The jump taken when T is set (on_t) or clear (!on_t).
X64Compiler::ForwardJump jump_if_t_is(X64Compiler& c, bool on_t)
{
    c.test_t();
    return c.jump_forward(on_t ? X64Compiler::When::not_zero : X64Compiler::When::zero);
}

// BT and BF: pc + 4 + disp when taken, pc + 2 otherwise.
void conditional(X64Compiler& c, uint32_t op, bool on_t)
{
    const X64Compiler::ForwardJump taken = jump_if_t_is(c, on_t);
    c.exit_relative(2);
    c.land(taken);
    c.exit_relative(4 + disp8(op));
}

// BT/S and BF/S: not taken, the block ends on the slot, which starts the next block; taken, the
// slot runs here and pc goes to the target.
void conditional_delayed(X64Compiler& c, uint32_t op, bool on_t, OpHandler routine)
{
    if (c.slot_needs_routine(routine, op)) {
        return;
    }
    const X64Compiler::ForwardJump taken = jump_if_t_is(c, on_t);
    c.exit_relative(2);
    c.land(taken);
    c.pc_to_slot();
    c.translate_slot();
    c.exit_relative(disp8(op));
}

// The target = the runtime pc of this branch + 4 + Rn.
void far_target(X64Compiler& c, uint32_t op)
{
    c.mov(c.eax, c.guest_pc());
    c.add(c.eax, c.pc_lag() + 4);
    c.add(c.eax, c.r(field_n(op)));
    c.mov(c.branch_target(), c.eax);
}

// The target = Rn, read before the slot runs.
void target_from(X64Compiler& c, uint32_t op)
{
    const Xbyak::Operand& rn = c.r(field_n(op));
    if (rn.isREG()) {
        c.mov(c.branch_target(), static_cast<const Xbyak::Reg32&>(rn));
    } else {
        c.mov(c.eax, rn);
        c.mov(c.branch_target(), c.eax);
    }
}

// pc = the target kept across the slot.
void pc_from_target(X64Compiler& c)
{
    c.mov(c.eax, c.branch_target());
    c.mov(c.guest_pc(), c.eax);
}

void return_address_to_pr(X64Compiler& c)
{
    c.mov(c.eax, c.guest_pc());
    c.add(c.eax, c.pc_lag() + 4);
    c.mov(c.pr(), c.eax);
}

// The slot runs with pc on the slot; after it pc = the target.
void slot_then_jump_to_target(X64Compiler& c)
{
    c.pc_to_slot();
    c.translate_slot();
    pc_from_target(c);
    c.exit_indirect();
}

}  // namespace

void x64_bt(X64Compiler& c, uint32_t op) { conditional(c, op, true); }
void x64_bf(X64Compiler& c, uint32_t op) { conditional(c, op, false); }
void x64_bt_s(X64Compiler& c, uint32_t op) { conditional_delayed(c, op, true, &op_bt_s); }
void x64_bf_s(X64Compiler& c, uint32_t op) { conditional_delayed(c, op, false, &op_bf_s); }

void x64_bra(X64Compiler& c, uint32_t op)
{
    if (c.slot_needs_routine(&op_bra, op)) {
        return;
    }
    c.pc_to_slot();
    c.translate_slot();
    c.exit_relative(disp12(op));
}

void x64_bsr(X64Compiler& c, uint32_t op)
{
    if (c.slot_needs_routine(&op_bsr, op)) {
        return;
    }
    return_address_to_pr(c);
    c.pc_to_slot();
    c.translate_slot();
    c.exit_relative(disp12(op));
}

void x64_braf(X64Compiler& c, uint32_t op)
{
    if (c.slot_needs_routine(&op_braf, op)) {
        return;
    }
    far_target(c, op);
    slot_then_jump_to_target(c);
}

void x64_bsrf(X64Compiler& c, uint32_t op)
{
    if (c.slot_needs_routine(&op_bsrf, op)) {
        return;
    }
    far_target(c, op);
    return_address_to_pr(c);
    slot_then_jump_to_target(c);
}

// JMP and JSR read the target before the slot, and the slot runs with pc still on the jump;
// JSR's return address is fixed when the block is made.
void x64_jmp(X64Compiler& c, uint32_t op)
{
    if (c.slot_needs_routine(&op_jmp, op)) {
        return;
    }
    target_from(c, op);
    c.translate_slot();
    pc_from_target(c);
    c.exit_indirect();
}

void x64_jsr(X64Compiler& c, uint32_t op)
{
    if (c.slot_needs_routine(&op_jsr, op)) {
        return;
    }
    c.mov(c.pr(), c.pc() + 4);
    target_from(c, op);
    c.translate_slot();
    pc_from_target(c);
    c.exit_indirect();
}

// RTS and RTE read PR and SPC after the slot, so the slot may decide the return address.
void x64_rts(X64Compiler& c, uint32_t op)
{
    if (c.slot_needs_routine(&op_rts, op)) {
        return;
    }
    c.pc_to_slot();
    c.translate_slot();
    c.mov(c.eax, c.pr());
    c.mov(c.guest_pc(), c.eax);
    c.exit_indirect();
}

void x64_rte(X64Compiler& c, uint32_t op)
{
    if (c.slot_needs_routine(&op_rte, op)) {
        return;
    }
    c.mov(c.eax, c.ssr());
    c.mov(c.sr(), c.eax);
    c.t_written_to_sr();
    c.pc_to_slot();
    c.translate_slot();
    c.mov(c.eax, c.spc());
    c.mov(c.guest_pc(), c.eax);
    c.exit_indirect();
}

}  // namespace talvo
