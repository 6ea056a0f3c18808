// The block frame and the ABI: entry and exits, calls of routines, the deferred pc, and the
// exits that linked blocks pass through.
#include "translator/x64/compiler.h"

#include "memory/memory_map.h"
#include "translator/chain.h"
#include "translator/code_buffer.h"

namespace talvo {

// Five pushes and the return address: the stack is 16-byte aligned inside the block.
void X64Compiler::open_frame()
{
    push(rbx);
    push(r12);
    push(r13);
    push(r14);
    push(r15);
    mov(rbx, reinterpret_cast<uintptr_t>(&cpu) + CPU_BIAS);
    mov(r13, reinterpret_cast<uintptr_t>(ram_buffer));
    mov(r15, reinterpret_cast<uintptr_t>(&chain_state));
    nop(FRAME_ENTRY_BYTES - getSize());
}

void X64Compiler::close_frame()
{
    pop(r15);
    pop(r14);
    pop(r13);
    pop(r12);
    pop(rbx);
}

void X64Compiler::sync_pc()
{
    if (pc_lag_ != 0) {
        add(guest_pc(), pc_lag_);
        advance_ += pc_lag_;
        pc_lag_ = 0;
    }
}

void X64Compiler::set_t_from_dl()
{
    movzx(edx, dl);
    and_(sr(), ~SR_T);
    or_(sr(), edx);
    t_in_edx_at_ = getSize();
}

namespace {

// Xbyak computes a relative jump or call from where the code is written; the code runs in the
// executable view, so the target is moved by the same distance as the code.
const void* as_seen_from_written_code(const void* target)
{
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(target) - code_buffer_exec_delta());
}

}  // namespace

bool X64Compiler::in_reach(const void* target) const
{
    const uintptr_t runs_at = reinterpret_cast<uintptr_t>(getCurr()) + code_buffer_exec_delta();
    const int64_t distance = static_cast<int64_t>(reinterpret_cast<uintptr_t>(target) - (runs_at + 5));
    return distance == static_cast<int32_t>(distance);
}

void X64Compiler::call_host(const void* routine)
{
    store_cached_registers();
    if (in_reach(routine)) {
        call(as_seen_from_written_code(routine));
    } else {
        mov(rax, reinterpret_cast<uintptr_t>(routine));
        call(rax);
    }
    load_cached_registers();
}

void X64Compiler::call_routine(OpHandler routine, uint32_t opcode)
{
    sync_pc();
    mov(edi, opcode);
    call_host(reinterpret_cast<const void*>(routine));
    advance_ += 2;
}

void X64Compiler::ending_routine(OpHandler routine, uint32_t opcode)
{
    sync_pc();
    store_cached_registers();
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

uint32_t X64Compiler::buffer_offset() const
{
    return static_cast<uint32_t>(getCurr() - code_buffer.base);
}

void X64Compiler::chain_checks(Xbyak::Label& leave)
{
    cmp(qword[r15 + offsetof(ChainState, blocks_left)], 0);
    je(leave, T_NEAR);
    mov(rcx, ptr[r15 + offsetof(ChainState, stop_flag)]);
    cmp(byte[rcx], 0);
    jne(leave, T_NEAR);
    sub(qword[r15 + offsetof(ChainState, blocks_left)], 1);
}

// Unlinked, the guard jumps straight to the return; the linker points it at the checks that
// follow it and the jump after them at the successor.
void X64Compiler::exit_relative(int32_t extra)
{
    store_cached_registers();
    const int32_t delta = pc_lag_ + extra;
    if (delta != 0) {
        add(guest_pc(), delta);
    }
    if (kind_ == BlockKind::step) {
        exit_block();
        return;
    }
    Xbyak::Label leave;
    ExitSite site{};
    site.target = physical_address(start_pc_ + advance_ + static_cast<uint32_t>(delta));
    site.guard = buffer_offset();
    jmp(leave, T_NEAR);
    chain_checks(leave);
    site.jump = buffer_offset();
    jmp(leave, T_NEAR);
    L(leave);
    site.leave = buffer_offset();
    exit_block();
    exits_.push_back(site);
}

// The same lookup as core_run's for a target in the Program RAM table; any other target goes
// back to core_run, which finds or translates its block.
void X64Compiler::exit_indirect()
{
    store_cached_registers();
    if (kind_ == BlockKind::step) {
        exit_block();
        return;
    }
    Xbyak::Label leave;
    mov(eax, guest_pc());
    and_(eax, 0x1FFFFFFF);
    sub(eax, PROGRAM_RAM_FIRST);
    cmp(eax, PROGRAM_RAM_BYTES);
    jae(leave, T_NEAR);
    test(al, 1);
    jnz(leave, T_NEAR);
    mov(rdx, ptr[r15 + offsetof(ChainState, program_ram)]);
    mov(eax, dword[rdx + rax * 2]);  // the entry of offset / 2, 4 bytes each
    test(eax, eax);
    jz(leave, T_NEAR);
    add(rax, ptr[r15 + offsetof(ChainState, code)]);
    chain_checks(leave);
    add(rax, FRAME_ENTRY_BYTES - 1);  // the handle is the block's offset plus one
    jmp(rax);
    L(leave);
    exit_block();
}

void X64Compiler::exit_block()
{
    close_frame();
    ret();
    open_ = false;
}

}  // namespace talvo
