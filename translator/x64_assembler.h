#pragma once
// The x86-64 backend's assembler: Xbyak writing straight into the CodeBuffer at its cursor, with
// the guest registers addressed from one pinned base register.
//
// Block convention: a block is a System V function with no arguments. RBX holds the address of
// CpuContext (plus a bias that brings r, pc and pr within 8-bit displacements) for the whole
// block and is saved by the block. The stack is 16-byte aligned at every call the block makes.
#define XBYAK_NO_EXCEPTION
#include <xbyak/xbyak.h>

#include <cstddef>

#include "cpu/cpu_context.h"

class X64Assembler : public Xbyak::CodeGenerator {
public:
    X64Assembler(uint8_t* base, size_t size) : Xbyak::CodeGenerator(size, base) {}

    static constexpr int CPU_BIAS = 128;

    Xbyak::Address guest_r(uint32_t k) { return field(offsetof(CpuContext, r) + 4 * k); }
    Xbyak::Address guest_pc() { return field(offsetof(CpuContext, pc)); }
    Xbyak::Address guest_pr() { return field(offsetof(CpuContext, pr)); }

    // A call of a host routine: direct when it is within reach of a 32-bit displacement.
    void call_host(const void* routine);
    // A tail call of a host routine, the same way.
    void jump_host(const void* routine);

private:
    Xbyak::Address field(size_t offset) { return dword[rbx + (static_cast<int>(offset) - CPU_BIAS)]; }
};

// The assembler positioned at the CodeBuffer cursor. x64_sync_cursor moves the cursor past what
// was assembled.
X64Assembler& x64_assembler();
void x64_sync_cursor(X64Assembler& a);
