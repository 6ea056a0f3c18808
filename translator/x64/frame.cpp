// The block frame and the ABI: entry and exits, calls of routines, the deferred pc, and the
// exits that linked blocks pass through.
#include "translator/x64/compiler.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/run_flags.h"
#include "memory/memory_map.h"
#include "translator/path_table.h"
#include "translator/translator_object.h"
#include "translator/translation.h"

namespace talvo {

// Six pushes, the return address and eight bytes more: the stack is 16-byte aligned inside the
// block. T goes into EBP, where the body expects it. Every block opens with the same bytes while
// Program RAM's storage stays where it is, so they are assembled once and copied after that.
void X64Compiler::open_frame()
{
    if (buffer_code().opening_ram == ram_buffer && code_end_ - getSize() >= FRAME_ENTRY_BYTES) {
        std::memcpy(const_cast<uint8_t*>(getCurr()), buffer_code().opening.data(), FRAME_ENTRY_BYTES);
        setSize(getSize() + FRAME_ENTRY_BYTES);
        return;
    }
    const size_t start = getSize();
    push(rbx);
    push(rbp);
    push(r12);
    push(r13);
    push(r14);
    push(r15);
    sub(rsp, 8);
    mov(rbx, reinterpret_cast<uintptr_t>(&cpu) + CPU_BIAS);
    mov(r13, reinterpret_cast<uintptr_t>(ram_buffer));
    mov(r15, qword[near_cpu(&translator.chain.blocks_left)]);
    mov(qword[near_cpu(&translator.chain.frame_stack)], rsp);
    mov(ebp, sr());
    and_(ebp, SR_T);
    nop(start + FRAME_ENTRY_BYTES - getSize());
    if (Xbyak::GetError() == 0) {
        std::memcpy(buffer_code().opening.data(), getCode() + start, FRAME_ENTRY_BYTES);
        buffer_code().opening_ram = ram_buffer;
    }
}

// The chain's count goes back where core_run reads it. The calls made since the frame opened are
// left on the host stack.
void X64Compiler::close_frame()
{
    mov(qword[near_cpu(&translator.chain.blocks_left)], r15);
    mov(rsp, qword[near_cpu(&translator.chain.frame_stack)]);
    add(rsp, 8);
    pop(r15);
    pop(r14);
    pop(r13);
    pop(r12);
    pop(rbp);
    pop(rbx);
}

void X64Compiler::sync_pc()
{
    if (state_.pc_lag != 0) {
        add(guest_pc(), state_.pc_lag);
        state_.advance += static_cast<uint32_t>(state_.pc_lag);
        state_.pc_lag = 0;
    }
}

namespace {

// Xbyak computes a relative jump or call from where the code is written; the code runs in the
// executable view, so the target is moved by the same distance as the code.
const void* as_seen_from_written_code(const void* target)
{
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(target) - translator.code.exec_delta());
}

}  // namespace

bool X64Compiler::in_reach(const void* target) const
{
    const uintptr_t runs_at = reinterpret_cast<uintptr_t>(getCurr()) + translator.code.exec_delta();
    const int64_t distance = static_cast<int64_t>(reinterpret_cast<uintptr_t>(target) - (runs_at + 5));
    return distance == static_cast<int32_t>(distance);
}

// A routine may read and change T: SR holds it across the call.
void X64Compiler::call_host_spilling(const void* routine, bool may_stop)
{
    state_.routine_may_have_run = state_.routine_may_have_run || may_stop;
    state_.stored = {};  // a routine may change memory
    store_cached_registers();
    q_into_sr();
    store_t();
    if (in_reach(routine)) {
        call(as_seen_from_written_code(routine));
    } else {
        mov(rax, reinterpret_cast<uintptr_t>(routine));
        call(rax);
    }
    load_cached_registers();
    state_.t = {false, true};
}

void X64Compiler::call_routine(OpHandler routine, uint32_t opcode)
{
    sync_pc();
    mov(edi, opcode);
    call_host_spilling(reinterpret_cast<const void*>(routine));
    state_.advance += 2;
}

// What the routine retires is counted before it runs (a slot it runs counts itself).
void X64Compiler::ending_routine(OpHandler routine, uint32_t opcode)
{
    count_shortcut(Shortcut::ending_routine);
    const uint32_t retired = retired_on_path() - 1 + instructions_run_by(opcode);
    count_retired(retired);
    if (translator.settings().profiling) {
        // Whether the routine runs a delay slot is known once it has: the run loop settles the
        // path from the count it finds then.
        const int row = instruction_row(opcode);
        const PathEvent event = row >= 0 && instruction_patterns[row].has(DELAY_SLOT) ? path_event_of(row) : PathEvent::none;
        const uint32_t first = translator.paths.add({start_pc_, retired, PathEvent::none, 0, 2});
        translator.paths.add({start_pc_, retired + 1, event, pc_, 1});
        mov(dword[near_cpu(&pending_path.first)], first);
        mov(rax, qword[near_cpu(&retired_instructions)]);
        mov(qword[near_cpu(&pending_path.retired_at)], rax);
    }
    sync_pc();
    store_cached_registers();
    store_t();
    mov(edi, opcode);
    close_frame();
    const void* target = reinterpret_cast<const void*>(routine);
    if (in_reach(target)) {
        jmp(as_seen_from_written_code(target));
    } else {
        mov(rax, reinterpret_cast<uintptr_t>(target));
        jmp(rax);
    }
    open_ = false;
}

Xbyak::Address X64Compiler::branch_target() const { return dword[near_cpu(&translator.chain.branch_target)]; }

void X64Compiler::too_far_from_cpu()
{
    std::fprintf(stderr, "talvo: internal error: a process-wide variable lies too far from CpuContext\n");
    std::abort();
}

// An add to memory: no exit holds anything in the flags it changes.
void X64Compiler::count_retired(uint32_t instructions)
{
    if (translator.settings().counting && instructions != 0) {
        add(qword[near_cpu(&retired_instructions)], static_cast<int32_t>(instructions));
    }
}

// An inc of memory, as the count's add: no exit holds anything in the flags.
uint32_t X64Compiler::count_path(uint32_t instructions)
{
    if (!translator.settings().profiling) {
        return NO_PATH;
    }
    PathEvent event = PathEvent::none;
    if (instruction_open_ && slot_translated_) {
        const int32_t opcode = opcode_in_storage(pc_);
        const int row = opcode < 0 ? -1 : instruction_row(static_cast<uint32_t>(opcode));
        event = row < 0 ? PathEvent::none : path_event_of(row);
    }
    const uint32_t path = translator.paths.add({start_pc_, instructions, event, pc_, 1});
    inc(qword[near_cpu(&path_counts[path])]);
    return path;
}

bool X64Compiler::path_tells(uint32_t path) const
{
    return path != NO_PATH && translator.paths.tells(path);
}

// The host routine may use every caller-saved register: the cached registers are stored, and the
// exit reads none of them after this (the next block loads its own). T stays in EBP and SR.
void X64Compiler::tell_path(uint32_t path)
{
    if (!path_tells(path)) {
        return;
    }
    store_t();
    mov(edi, path);
    const void* routine = reinterpret_cast<const void*>(&profiled_path_event);
    if (in_reach(routine)) {
        call(as_seen_from_written_code(routine));
    } else {
        mov(rax, reinterpret_cast<uintptr_t>(routine));
        call(rax);
    }
    state_.valid = {};
    state_.dirty = {};
    state_.t_in_cf_at = SIZE_MAX;
    state_.t_in_flags_at = SIZE_MAX;
}

uint32_t X64Compiler::buffer_offset() const
{
    return static_cast<uint32_t>(getCurr() - translator.code.base);
}

const uint8_t* X64Compiler::shared_code(uint32_t offset) const { return translator.code.base + offset; }

void X64Compiler::leave_to_core_run()
{
    jmp(static_cast<const void*>(shared_code(buffer_code().shared_leave)), T_NEAR);
    open_ = false;
}

// The count is taken as the jump is: when none was left it wraps, which core_run reads as none.
// The stop flag is looked at only where a routine may have set it since the entry; an interrupt
// request, which another thread sets at any time, everywhere, when runs are interruptible.
template <typename Leave>
void X64Compiler::chain_checks(Leave leave)
{
    if (state_.routine_may_have_run) {
        cmp(byte[near_cpu(&stop_flag)], 0);
        leave(When::not_zero);
    }
    if (runs_are_interruptible()) {
        cmp(byte[near_cpu(&interrupt_request)], 0);
        leave(When::not_zero);
    }
    sub(r15, 1);
    leave(When::below);
}

size_t X64Compiler::chain_checks_forward(std::array<ForwardJump, 3>* leave)
{
    size_t leaves = 0;
    chain_checks([this, leave, &leaves](When when) { (*leave)[leaves++] = jump_forward(when); });
    return leaves;
}

void X64Compiler::chain_checks_to(const uint8_t* leave)
{
    chain_checks([this, leave](When when) {
        if (when == When::not_zero) {
            jne(static_cast<const void*>(leave));
        } else {
            jb(static_cast<const void*>(leave));
        }
    });
}

// Unlinked, the guard jumps straight to the shared return; the linker turns it into a NOP, so
// that the checks that follow it run, and points the jump after them at the successor. The code
// after an exit is reached by other ways (the other side of a BT), so an exit is a way of its own:
// the compiler goes on in the state it was in before it.
void X64Compiler::exit_relative(int32_t extra, uint32_t return_address)
{
    const X64CodeState before = fork();
    settle_q();
    count_retired(retired_on_path());
    const uint32_t path = count_path(retired_on_path());
    const int32_t delta = state_.pc_lag + extra;
    const uint32_t target = start_pc_ + state_.advance + static_cast<uint32_t>(delta);
    if (!path_tells(path) && may_loop_to_start(target)) {
        loop_to_start(delta);
        resume(before);
        return;
    }
    store_cached_registers();
    if (delta != 0) {
        add(guest_pc(), delta);
    }
    tell_path(path);
    if (kind_ == BlockKind::step) {
        store_t();
        exit_block();
        resume(before);
        return;
    }
    load_t();
    count_shortcut(Shortcut::linkable_exit);
    const uint8_t* leave = shared_code(buffer_code().shared_leave);
    ExitSite site{};
    site.target = physical_address(target);
    site.guard = buffer_offset();
    jmp(static_cast<const void*>(leave), T_NEAR);
    const bool call = return_address != 0 && predicts_exits();
    ForwardJump too_deep;
    if (call) {
        too_deep = limit_call_depth();
    }
    chain_checks_to(leave);
    if (call) {
        const ForwardJump into_target = call_forward();
        emit_return_landing(return_address);
        land(into_target);
    }
    site.jump = buffer_offset();
    jmp(static_cast<const void*>(leave), T_NEAR);
    if (call) {
        forget_calls(too_deep);
    }
    site.leave = buffer_code().shared_leave;
    exits_.push_back(site);
    open_ = false;
    resume(before);
}

// A loop of one block jumps back to its start keeping the guest registers it caches in their host
// registers: no store at the exit and no load at the start. A register the block writes before
// it reads it is not loaded at the start, and the code there takes its CpuContext field for the
// guest's value until it is written: such registers are stored before the jump back.
bool X64Compiler::may_loop_to_start(uint32_t target) const
{
    return kind_ == BlockKind::run && target == start_pc_ && loop_start_ != 0;
}

// pc += delta takes pc back to the start. The chain's checks as at any linked exit; where they
// send the block back to core_run, the cached registers are stored first. A failed entry check at
// the start stores them too (emit_bail).
void X64Compiler::loop_to_start(int32_t delta)
{
    if (delta != 0) {
        add(guest_pc(), delta);
    }
    state_.advance = 0;
    state_.pc_lag = 0;
    X64CodeState expected = at_loop_start_;
    expected.routine_may_have_run = state_.routine_may_have_run;
    bring_state_to(expected);
    std::array<ForwardJump, 3> leave{};
    const size_t leaves = chain_checks_forward(&leave);
    // Past the checks the stop flag is known clear, as where the block was entered.
    const X64CodeState after_checks = fork();
    state_.routine_may_have_run = false;
    check_code_state(state_.serves(at_loop_start_), "the jump back to the block's start");
    jmp(getCode() + loop_start_, T_NEAR);
    resume(after_checks);
    for (size_t k = 0; k < leaves; k++) {
        land(leave[k]);
    }
    store_cached_registers();
    leave_to_core_run();
    loops_to_itself_ = true;
    count_exit_linked();
    count_shortcut(Shortcut::loop_to_start);
    if (region_ && region_block_ > 0) {
        count_shortcut(Shortcut::region_loop);
    }
}

bool X64Compiler::predicts_exits() const { return kind_ != BlockKind::step && !translator.settings().profiling; }

// Sixty-four calls deep at most, far beyond what the host predicts returns for: a call made then
// forgets those made so far (RSP back to the frame), by the code forget_calls() emits after the
// exit, which comes back to the code emitted next.
X64Compiler::ForwardJump X64Compiler::limit_call_depth()
{
    constexpr int32_t DEEPEST = 64 * 16;
    lea(rdx, ptr[rsp + DEEPEST]);
    cmp(rdx, qword[near_cpu(&translator.chain.frame_stack)]);
    const ForwardJump too_deep = jump_forward(When::below_or_equal);
    forget_calls_return_ = getSize();
    return too_deep;
}

void X64Compiler::forget_calls(ForwardJump too_deep)
{
    land(too_deep);
    mov(rsp, qword[near_cpu(&translator.chain.frame_stack)]);
    jmp(getCode() + forget_calls_return_, T_NEAR);
}

// 8 bytes of padding and the return address: the stack stays 16-byte aligned in the callee.
X64Compiler::ForwardJump X64Compiler::call_forward()
{
    sub(rsp, 8);
    db(0xE8);
    dd(0);
    return {getSize()};
}

// The RTS returned here by the host's return, having looked at the stop flag and the interrupt
// request as an exit does. When the guest went back where this call returns to, this goes on as
// an exit linked to the return address, which takes the chain's block. Elsewhere (PR rewritten,
// the stack's copy of it overwritten, a return to an outer call, the same place in another
// mirror) the lookup finds the block.
void X64Compiler::emit_return_landing(uint32_t return_address)
{
    count_shortcut(Shortcut::return_predicted);
    const uint8_t* leave = shared_code(buffer_code().shared_leave);
    add(rsp, 8);
    cmp(guest_pc(), return_address);
    jne(static_cast<const void*>(shared_code(buffer_code().shared_indirect)));
    ExitSite site{};
    site.target = physical_address(return_address);
    site.guard = buffer_offset();
    jmp(static_cast<const void*>(leave), T_NEAR);
    sub(r15, 1);
    jb(static_cast<const void*>(leave));
    site.jump = buffer_offset();
    jmp(static_cast<const void*>(leave), T_NEAR);
    site.leave = buffer_code().shared_leave;
    exits_.push_back(site);
}

template <typename Miss>
void X64Compiler::enter_block_in_eax(Miss miss, uint32_t return_address)
{
    test(eax, eax);
    miss(When::zero);
    ForwardJump too_deep;
    if (return_address != 0) {
        too_deep = limit_call_depth();
    }
    chain_checks_to(shared_code(buffer_code().shared_leave));
    add(rax, ptr[near_cpu(&translator.chain.code)]);
    add(rax, FRAME_ENTRY_BYTES - 1);  // the handle is the block's offset plus one
    if (return_address == 0) {
        jmp(rax);
        return;
    }
    sub(rsp, 8);
    call(rax);
    emit_return_landing(return_address);
    forget_calls(too_deep);
}

// Where no call of this frame is left to return into, the lookup. The chain's checks but its
// count come first, for the code the return goes to, which knows nothing of this block.
void X64Compiler::exit_by_host_return()
{
    count_shortcut(Shortcut::return_by_host);
    const uint8_t* leave = shared_code(buffer_code().shared_leave);
    if (state_.routine_may_have_run) {
        cmp(byte[near_cpu(&stop_flag)], 0);
        jne(static_cast<const void*>(leave));
    }
    if (runs_are_interruptible()) {
        cmp(byte[near_cpu(&interrupt_request)], 0);
        jne(static_cast<const void*>(leave));
    }
    cmp(rsp, qword[near_cpu(&translator.chain.frame_stack)]);
    je(static_cast<const void*>(shared_code(buffer_code().shared_indirect)));
    ret();
}

// The exit's own jump is the one the host predicts, from this exit's history alone. Another
// target is looked up into the site, by a call of the shared code that comes back, with the block
// in EAX, only when it found it; the block is entered as a kept one is, so that a call enters its
// target by a host call from the first time on.
void X64Compiler::exit_through_site(uint32_t site, uint32_t return_address)
{
    count_shortcut(Shortcut::indirect_cached);
    const Prediction& kept = translator.chain.predictions.sites[site];
    mov(eax, guest_pc());
    cmp(eax, dword[near_cpu(&kept.guest)]);
    const ForwardJump other = jump_forward(When::not_zero);
    mov(eax, dword[near_cpu(&kept.block)]);
    const size_t enter = getSize();
    ForwardJump none;
    enter_block_in_eax([this, &none](When when) { none = jump_forward(when); }, return_address);
    land(other);
    land(none);
    lea(rcx, ptr[near_cpu(&kept)]);
    call(static_cast<const void*>(shared_code(buffer_code().shared_look_up_into_site)));
    jmp(getCode() + enter, T_NEAR);
}

// pc holds the target: a guess, else the shared lookup, finds its block.
void X64Compiler::exit_indirect(IndirectWay way, uint32_t return_address)
{
    const X64CodeState before = fork();
    settle_q();
    count_retired(retired_on_path());
    const uint32_t path = count_path(retired_on_path());
    store_cached_registers();
    tell_path(path);
    if (kind_ == BlockKind::step) {
        store_t();
        exit_block();
        resume(before);
        return;
    }
    load_t();
    count_shortcut(Shortcut::indirect_exit);
    Predictions& predictions = translator.chain.predictions;
    if (!predicts_exits()) {
        way = IndirectWay::looked_up;
    }
    if (way == IndirectWay::cached && predictions.sites_used < INDIRECT_SITES) {
        exit_through_site(predictions.sites_used++, return_address);
    } else if (way == IndirectWay::returned) {
        exit_by_host_return();
    } else {
        jmp(static_cast<const void*>(shared_code(buffer_code().shared_indirect)), T_NEAR);
    }
    open_ = false;
    resume(before);
}

// The shared return, then the same lookup as core_run's for a target in the Program RAM table:
// any other target goes back to core_run, which finds or translates its block. T is in EBP, as
// on every way out of a block. The lookup for an exit with a site of its own, called from the
// exit, keeps what it finds there, target and block, and returns; when it finds none, it leaves
// for core_run, which takes RSP back to the frame.
void X64Compiler::emit_shared_exits()
{
    buffer_code().shared_leave = buffer_offset();
    and_(sr(), ~SR_T);
    or_(sr(), ebp);
    exit_block();
    const uint8_t* leave = shared_code(buffer_code().shared_leave);
    auto look_up_into_eax = [this, leave] {
        mov(eax, guest_pc());
        and_(eax, 0x1FFFFFFF);
        sub(eax, PROGRAM_RAM_FIRST);
        cmp(eax, PROGRAM_RAM_BYTES);
        jae(static_cast<const void*>(leave));
        test(al, 1);
        jnz(static_cast<const void*>(leave));
        mov(rdx, ptr[near_cpu(&translator.chain.program_ram)]);
        mov(eax, dword[rdx + rax * 2]);  // the entry of offset / 2, 4 bytes each
    };
    buffer_code().shared_look_up_into_site = buffer_offset();
    look_up_into_eax();
    test(eax, eax);
    jz(static_cast<const void*>(leave));
    mov(dword[rcx + offsetof(Prediction, block)], eax);
    mov(edx, guest_pc());
    mov(dword[rcx + offsetof(Prediction, guest)], edx);
    ret();
    buffer_code().shared_indirect = buffer_offset();
    look_up_into_eax();
    state_.routine_may_have_run = true;  // any block may have come here
    enter_block_in_eax([this, leave](When) { jz(static_cast<const void*>(leave)); });
    buffer_code().shared_hot = buffer_offset();
    add(r15, 1);
    mov(dword[near_cpu(&translator.chain.hot)], 1);
    jmp(static_cast<const void*>(leave), T_NEAR);
}

void X64Compiler::exit_block()
{
    close_frame();
    ret();
    open_ = false;
}

}  // namespace talvo
