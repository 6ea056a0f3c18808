// Inline code for the branches. A branch's emitter does what comes before its delay slot (the
// return address, a target read from a register); the block's terminal, which the plan typed from
// the list's columns, does the rest: the condition, the slot and the exits. A delay slot is
// translated into the branch's block, once, with the same effects as the branch routines that
// run it through the interpreter: it runs with pc on the slot, except after JMP and JSR, whose
// inline slot runs with pc still on the jump (a MOVA or an access report in it sees the jump's
// address). A slot that holds a branch or an illegal opcode leaves the whole branch to its
// routine (the ending-routine terminal). A call's exit enters its target by a host call, and RTS
// comes back by the host's return (x64/compiler.h).
#include "cpu/ops.h"
#include "translator/translation.h"
#include "translator/x64/compiler.h"
#include "translator/x64/emitters.h"

namespace talvo {

namespace {

// The jump taken when T is set (on_t) or clear (!on_t). Right after a compare, on the flags it
// left: the branch does not wait for SETcc and a test (an x86 condition code's low bit negates it).
X64Compiler::ForwardJump jump_if_t_is(X64Compiler& c, bool on_t)
{
    if (c.t_in_flags()) {
        count_shortcut(Shortcut::branch_on_flags);
        const uint8_t condition = on_t ? c.t_condition() : c.t_condition() ^ 1;
        return c.jump_forward(static_cast<X64Compiler::When>(condition));
    }
    c.test_t();
    return c.jump_forward(on_t ? X64Compiler::When::not_zero : X64Compiler::When::zero);
}

// The target = the runtime pc of this branch + 4 + Rn.
void far_target(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.eax, c.guest_pc());
    c.add(c.eax, c.pc_lag() + 4);
    c.add(c.eax, c.r(in.n));
    c.mov(c.branch_target(), c.eax);
}

// The target = Rn, read before the slot runs.
void target_from(X64Compiler& c, const PlannedInstruction& in)
{
    const Xbyak::Operand& rn = c.r(in.n);
    if (rn.isREG()) {
        c.mov(c.branch_target(), static_cast<const Xbyak::Reg32&>(rn));
    } else {
        c.mov(c.eax, rn);
        c.mov(c.branch_target(), c.eax);
    }
}

void return_address_to_pr(X64Compiler& c)
{
    c.mov(c.eax, c.guest_pc());
    c.add(c.eax, c.pc_lag() + 4);
    c.mov(c.pr(), c.eax);
}

}  // namespace

// Nothing comes before their slots: the terminal is the whole branch.
void x64_bt(X64Compiler&, const PlannedInstruction&) {}
void x64_bf(X64Compiler&, const PlannedInstruction&) {}
void x64_bt_s(X64Compiler&, const PlannedInstruction&) {}
void x64_bf_s(X64Compiler&, const PlannedInstruction&) {}
void x64_bra(X64Compiler&, const PlannedInstruction&) {}
void x64_rts(X64Compiler&, const PlannedInstruction&) {}

void x64_bsr(X64Compiler& c, const PlannedInstruction&) { return_address_to_pr(c); }

void x64_braf(X64Compiler& c, const PlannedInstruction& in) { far_target(c, in); }

void x64_bsrf(X64Compiler& c, const PlannedInstruction& in)
{
    far_target(c, in);
    return_address_to_pr(c);
}

// JMP and JSR read the target before the slot; JSR's return address is fixed when the block is
// made.
void x64_jmp(X64Compiler& c, const PlannedInstruction& in) { target_from(c, in); }

void x64_jsr(X64Compiler& c, const PlannedInstruction& in)
{
    c.mov(c.pr(), in.address + 4);
    target_from(c, in);
}

// RTE restores SR before its slot; RTS and RTE read PR and SPC after it, so the slot may decide
// the return address.
void x64_rte(X64Compiler& c, const PlannedInstruction&)
{
    c.mov(c.eax, c.ssr());
    c.mov(c.sr(), c.eax);
    c.t_written_to_sr();
}

// In a region that holds the call: an RTS that returns where the call would goes on into the
// block after the call, inside the region; anywhere else (PR rewritten, the stack's copy of it
// overwritten) it leaves by the lookup. The call made no host call, so no host return is taken.
void X64Compiler::guarded_return(uint32_t return_address)
{
    count_shortcut(Shortcut::region_return);
    guarded_edge(pr(), return_address, IndirectWay::looked_up, 0);
}

// In a region that goes on into the callee of a JSR (its target read when the region was made):
// the call goes on there when Rn still holds that target, and leaves as any JSR when not. No host
// call is made, so the callee's RTS returns by the region's guard.
void X64Compiler::guarded_call(uint32_t target, uint32_t return_address)
{
    count_shortcut(Shortcut::region_call);
    guarded_edge(branch_target(), target, IndirectWay::cached, return_address);
}

// An edge to `target` while `holder` holds it, else the indirect exit to what it holds.
void X64Compiler::guarded_edge(const Xbyak::Address& holder, uint32_t target, IndirectWay way, uint32_t return_address)
{
    const X64CodeState at_split = fork();
    cmp(holder, target);
    const ForwardJump goes_on = jump_forward(When::zero);
    mov(eax, holder);
    mov(guest_pc(), eax);
    exit_indirect(way, return_address);
    resume(at_split);
    land(goes_on);
    edge_to(target);
}

void X64Compiler::way_out_to(uint32_t target)
{
    if (!jump_inside_region(target)) {
        exit_to(target);
    }
}

void X64Compiler::exit_to(uint32_t target, uint32_t return_address)
{
    exit_relative(static_cast<int32_t>(target - (start_pc_ + state_.advance + static_cast<uint32_t>(state_.pc_lag))),
                  return_address);
}

// BT/S and BF/S not taken end on their slot, which starts the next block; taken, the slot runs
// here. The slot runs with pc on it, but after JMP and JSR.
void X64Compiler::emit_terminal(const PlannedInstruction& branch)
{
    const Terminal& terminal = plan_.terminal();
    const bool has_slot = branch.has(DELAY_SLOT);
    switch (terminal.kind) {
    case TerminalKind::linkable:
    case TerminalKind::loop_to_start:
        if (terminal.conditional && continues_at(terminal.other) && !continues_at(terminal.next)) {
            // In a region that goes on where the branch is not taken: the taken way leaves.
            // The slot is the next block's first instruction on the way that goes on: what the
            // taken way's copy did to the registers' known values is undone.
            const X64CodeState at_split = fork();
            const EntryValues values_at_split = values_;
            const ForwardJump not_taken = jump_if_t_is(*this, !branch.has(TAKEN_ON_T));
            if (has_slot) {
                pc_to_slot();
                translate_slot();
            }
            way_out_to(terminal.next);
            resume(at_split);
            values_ = values_at_split;
            slot_translated_ = false;  // nor is it retired on this way
            land(not_taken);
            edge_to(terminal.other);
            return;
        }
        if (terminal.conditional) {
            const ForwardJump taken = jump_if_t_is(*this, branch.has(TAKEN_ON_T));
            way_out_to(terminal.other);
            land(taken);
        }
        if (has_slot) {
            pc_to_slot();
            translate_slot();
        }
        if (continues_at(terminal.next)) {
            edge_to(terminal.next);
        } else if (branch.has(WRITES_PR) && !terminal.conditional) {
            exit_to(terminal.next, branch.address + 4);
        } else {
            way_out_to(terminal.next);
        }
        return;
    case TerminalKind::indirect:
        if (!branch.has(TARGET_RN)) {
            pc_to_slot();
        }
        translate_slot();
        if (branch.has(TARGET_PR) && region_return_expected()) {
            guarded_return(region_blocks_[region_block_ + 1].start);
            return;
        }
        if (branch.has(TARGET_RN) && branch.has(WRITES_PR) && region_return_expected()) {
            guarded_call(region_blocks_[region_block_ + 1].start, branch.address + 4);
            return;
        }
        if (branch.has(TARGET_PR)) {
            mov(eax, pr());
        } else if (branch.has(TARGET_SPC)) {
            mov(eax, spc());
        } else {
            mov(eax, branch_target());
        }
        mov(guest_pc(), eax);
        exit_indirect(branch.has(TARGET_PR) ? IndirectWay::returned : IndirectWay::cached,
                      branch.has(WRITES_PR) ? branch.address + 4 : 0);
        return;
    case TerminalKind::ending_routine:  // the routine was called instead of the emitter
    case TerminalKind::open:
    case TerminalKind::cut:
        break;
    }
    check_code_state(false, "a branch whose plan gives it no terminal of a branch");
}

}  // namespace talvo
