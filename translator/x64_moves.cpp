// Inline code for the common MOV forms. Memory goes through read8/16/32 and write8/16/32 with the
// ordinary calling convention (address in EDI, value in ESI, result in EAX); each form ends with
// pc += 2 like the routine it replaces.
#include "memory/memory_access.h"
#include "translator/x64_assembler.h"
#include "translator/x64_moves.h"

namespace {

const void* read_routine(int bytes)
{
    switch (bytes) {
    case 1: return reinterpret_cast<const void*>(&read8);
    case 2: return reinterpret_cast<const void*>(&read16);
    default: return reinterpret_cast<const void*>(&read32);
    }
}

const void* write_routine(int bytes)
{
    switch (bytes) {
    case 1: return reinterpret_cast<const void*>(&write8);
    case 2: return reinterpret_cast<const void*>(&write16);
    default: return reinterpret_cast<const void*>(&write32);
    }
}

// The accessors return byte and word loads zero-extended; the guest sign-extends them.
void sign_extend_result(X64Assembler& a, int bytes)
{
    if (bytes == 1) {
        a.movsx(a.eax, a.al);
    } else if (bytes == 2) {
        a.movsx(a.eax, a.ax);
    }
}

void finish(X64Assembler& a)
{
    a.add(a.guest_pc(), 2);
    x64_sync_cursor(a);
}

}  // namespace

void x64_move(uint32_t op)
{
    X64Assembler& a = x64_assembler();
    a.mov(a.eax, a.guest_r(field_m(op)));
    a.mov(a.guest_r(field_n(op)), a.eax);
    finish(a);
}

void x64_move_immediate(uint32_t op)
{
    X64Assembler& a = x64_assembler();
    a.mov(a.guest_r(field_n(op)), sext8(op));
    finish(a);
}

// Pre-decrement lowers Rn before Rm is read, so with m = n the lowered value is stored.
void x64_store(uint32_t op, int bytes, bool predecrement)
{
    X64Assembler& a = x64_assembler();
    if (predecrement) {
        a.sub(a.guest_r(field_n(op)), bytes);
    }
    a.mov(a.esi, a.guest_r(field_m(op)));
    a.mov(a.edi, a.guest_r(field_n(op)));
    a.call_host(write_routine(bytes));
    finish(a);
}

// Post-increment with m = n leaves the loaded value and no increment.
void x64_load(uint32_t op, int bytes, bool postincrement)
{
    X64Assembler& a = x64_assembler();
    a.mov(a.edi, a.guest_r(field_m(op)));
    a.call_host(read_routine(bytes));
    sign_extend_result(a, bytes);
    a.mov(a.guest_r(field_n(op)), a.eax);
    if (postincrement && field_n(op) != field_m(op)) {
        a.add(a.guest_r(field_m(op)), bytes);
    }
    finish(a);
}

void x64_load_literal(uint32_t op, int bytes, uint32_t address)
{
    X64Assembler& a = x64_assembler();
    a.mov(a.edi, address);
    a.call_host(read_routine(bytes));
    sign_extend_result(a, bytes);
    a.mov(a.guest_r(field_n(op)), a.eax);
    finish(a);
}
