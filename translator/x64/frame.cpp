// The block frame and the ABI: entry and exits, calls of routines, the deferred pc.
#include "translator/x64/compiler.h"

#include "memory/memory_map.h"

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
    mov(r13, reinterpret_cast<uintptr_t>(&read_pages[0]));
    mov(r14, reinterpret_cast<uintptr_t>(&write_pages[0]));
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
        pc_lag_ = 0;
    }
}

void X64Compiler::set_t_from_dl()
{
    movzx(edx, dl);
    and_(sr(), ~SR_T);
    or_(sr(), edx);
}

void X64Compiler::call_host(const void* routine)
{
    const int64_t distance = reinterpret_cast<const uint8_t*>(routine) - (getCurr() + 5);
    if (distance == static_cast<int32_t>(distance)) {
        call(routine);
        return;
    }
    mov(rax, reinterpret_cast<uintptr_t>(routine));
    call(rax);
}

void X64Compiler::call_routine(OpHandler routine, uint32_t opcode)
{
    sync_pc();
    mov(edi, opcode);
    call_host(reinterpret_cast<const void*>(routine));
}

void X64Compiler::ending_routine(OpHandler routine, uint32_t opcode)
{
    sync_pc();
    mov(edi, opcode);
    close_frame();
    const void* target = reinterpret_cast<const void*>(routine);
    const int64_t distance = reinterpret_cast<const uint8_t*>(target) - (getCurr() + 5);
    if (distance == static_cast<int32_t>(distance)) {
        jmp(target);
    } else {
        mov(rax, reinterpret_cast<uintptr_t>(target));
        jmp(rax);
    }
    open_ = false;
}

void X64Compiler::exit_relative(int32_t extra)
{
    if (pc_lag_ + extra != 0) {
        add(guest_pc(), pc_lag_ + extra);
    }
    exit_block();
}

void X64Compiler::exit_block()
{
    close_frame();
    ret();
    open_ = false;
}

}  // namespace talvo
