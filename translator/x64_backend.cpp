// The x86-64 backend: blocks as host functions, call thunks, and the block frame used by JMP and
// JSR. The inline data moves are in x64_moves.cpp.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "translator/code_buffer.h"
#include "translator/translation.h"
#include "translator/x64_assembler.h"
#include "translator/x64_moves.h"

namespace {

std::unique_ptr<X64Assembler> assembler;

void open_block()
{
    X64Assembler& a = x64_assembler();
    a.push(a.rbx);  // with the return address, the stack is 16-byte aligned from here on
    a.mov(a.rbx, reinterpret_cast<uintptr_t>(&cpu) + X64Assembler::CPU_BIAS);
    x64_sync_cursor(a);
}

void close_block()
{
    X64Assembler& a = x64_assembler();
    a.pop(a.rbx);
    a.ret();
    x64_sync_cursor(a);
}

// The call thunk: the opcode in the first argument register, then the routine.
void call(OpHandler handler, uint32_t op)
{
    X64Assembler& a = x64_assembler();
    a.mov(a.edi, op);
    a.call_host(reinterpret_cast<const void*>(handler));
    x64_sync_cursor(a);
}

// The block-ending thunk: the block's frame is gone before the routine is entered, so the routine
// returns straight to the run loop. The stack stands as at the block's entry, as a call needs.
void ending_call(OpHandler handler, uint32_t op)
{
    X64Assembler& a = x64_assembler();
    a.mov(a.edi, op);
    a.pop(a.rbx);
    a.jump_host(reinterpret_cast<const void*>(handler));
    x64_sync_cursor(a);
}

void advance_pc()
{
    X64Assembler& a = x64_assembler();
    a.add(a.guest_pc(), 2);
    x64_sync_cursor(a);
}

void set_pr(uint32_t value)
{
    X64Assembler& a = x64_assembler();
    a.mov(a.guest_pr(), value);
    x64_sync_cursor(a);
}

// The target lives in R12 (callee-saved, so the slot's calls keep it) across the delay slot. R12
// is saved here; the extra 8 bytes keep the stack aligned for the slot's calls.
void jump_begin(uint32_t op)
{
    X64Assembler& a = x64_assembler();
    a.push(a.r12);
    a.sub(a.rsp, 8);
    a.mov(a.r12d, a.guest_r(field_n(op)));
    x64_sync_cursor(a);
}

void jump_end()
{
    X64Assembler& a = x64_assembler();
    a.mov(a.guest_pc(), a.r12d);
    a.add(a.rsp, 8);
    a.pop(a.r12);
    x64_sync_cursor(a);
}

}  // namespace

void X64Assembler::call_host(const void* routine)
{
    const int64_t distance = reinterpret_cast<const uint8_t*>(routine) - (getCurr() + 5);
    if (distance == static_cast<int32_t>(distance)) {
        call(routine);
        return;
    }
    mov(rax, reinterpret_cast<uintptr_t>(routine));
    call(rax);
}

void X64Assembler::jump_host(const void* routine)
{
    const int64_t distance = reinterpret_cast<const uint8_t*>(routine) - (getCurr() + 5);
    if (distance == static_cast<int32_t>(distance)) {
        jmp(routine);
        return;
    }
    mov(rax, reinterpret_cast<uintptr_t>(routine));
    jmp(rax);
}

X64Assembler& x64_assembler()
{
    // A new mapping may come back at the old address with another size.
    static size_t assembler_size = 0;
    if (!assembler || assembler->getCode() != code_buffer.base || assembler_size != code_buffer.size) {
        assembler = std::make_unique<X64Assembler>(code_buffer.base, code_buffer.size);
        assembler_size = code_buffer.size;
    }
    assembler->setSize(code_buffer.cursor);
    return *assembler;
}

void x64_sync_cursor(X64Assembler& a)
{
    if (Xbyak::GetError() != 0) {
        std::fprintf(stderr, "talvo: internal error while emitting host code: %s\n", Xbyak::ConvertErrorToString(Xbyak::GetError()));
        std::abort();
    }
    code_buffer.cursor = a.getSize();
}

const BlockEmitter x64_block_emitter = {
    open_block, close_block, call, ending_call, advance_pc, x64_move, x64_move_immediate, x64_store, x64_load, x64_load_literal,
    set_pr, jump_begin, jump_end, nullptr,
};
