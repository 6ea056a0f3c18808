// Inline code for the MOV forms and the other common loads and stores. Program RAM, one block
// of host storage behind every mirror, is reached inline by arithmetic on the address. Any other
// address goes out of line, first through the page tables as the access routines do for a page
// backed by storage: the entry of address >> 16, its storage pointer (every such page has 64 KiB
// of its own storage behind it), and the access at address & 0xFFFF, which stays inside that
// page because accesses that would run past its end are left to the routines. Every other access
// (device registers, unmapped or read-only pages, page crossings, the end of Program RAM) calls
// the routine, with pc brought up to date for its report, so reports and devices stay exact.
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "translator/block_cache.h"
#include "translator/x64/compiler.h"
#include "translator/x64/emitters.h"

namespace talvo {

namespace {

static_assert(PROGRAM_RAM_BYTES == RAM_SIZE, "Program RAM's row is its storage, without mirrors inside it");
static_assert(sizeof(PageEntry) == 24 && offsetof(PageEntry, storage) == 8, "the fast path reads PageEntry by layout");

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

// RDX = the storage of the address's page in `pages`, ECX = the offset in it; jumps to slow when
// the page has no storage or the access would run past the page's end.
void find_storage(X64Compiler& c, const PageEntry* pages, int bytes, Xbyak::Label& slow)
{
    c.mov(c.eax, c.edi);
    c.shr(c.eax, 16);
    c.lea(c.rax, c.ptr[c.rax + c.rax * 2]);
    c.mov(c.rdx, reinterpret_cast<uintptr_t>(pages));
    c.mov(c.rdx, c.ptr[c.rdx + c.rax * 8 + offsetof(PageEntry, storage)]);
    c.test(c.rdx, c.rdx);
    c.jz(slow, X64Compiler::T_NEAR);
    c.movzx(c.ecx, c.di);
    if (bytes > 1) {
        c.cmp(c.ecx, GUEST_PAGE_SIZE - bytes);
        c.ja(slow, X64Compiler::T_NEAR);
    }
}

// EDI always holds a 32-bit result, so RDI is the same value zero-extended.
//
// Program RAM, where nearly every access of compiled guest code goes, is one block of host
// storage behind all its mirrors (its address stays in R13 for the whole block): whether an
// access falls wholly inside it is plain arithmetic on the address, with no table to read.
// ECX = the offset in it; jumps to elsewhere for any other address, and for an access that would
// run past the row's end. Multiplying the address by 8 drops the three mirror bits, and maps the
// 29-bit physical space one to one onto 32 bits, so one LEA both masks and rebases it.
void find_program_ram(X64Compiler& c, int bytes, Xbyak::Label& elsewhere)
{
    c.lea(c.ecx, c.ptr[c.rdi * 8 - static_cast<int32_t>(PROGRAM_RAM_FIRST * 8)]);
    c.cmp(c.ecx, (RAM_SIZE - bytes) * 8);
    c.ja(elsewhere, X64Compiler::T_NEAR);
    c.shr(c.ecx, 3);
}

void sign_extend(X64Compiler& c, int bytes)
{
    if (bytes == 1) {
        c.movsx(c.eax, c.al);
    } else if (bytes == 2) {
        c.movsx(c.eax, c.ax);
    }
}

// An access of `bytes` at the address in EDI (value in ESI for a store), made by `access` at
// storage + offset: Program RAM inline; every other address out of line, through its page's
// storage or else the access routine with pc as the routine's caller would have it, for its
// report (the lag is kept).
template <typename Access>
void emit_access(X64Compiler& c, int bytes, const PageEntry* pages, const void* routine, Access access)
{
    Xbyak::Label& elsewhere = c.new_label();
    Xbyak::Label& done = c.new_label();
    Xbyak::Label& by_routine = c.new_label();
    find_program_ram(c, bytes, elsewhere);
    access(c.r13);
    c.L(done);
    const int32_t lag = c.pc_lag();
    const X64Compiler::TState t_here = c.t_state();
    c.add_cold_path(elsewhere, done, [&c, bytes, pages, routine, access, lag, t_here, &done, &by_routine] {
        c.set_t_state(t_here);
        find_storage(c, pages, bytes, by_routine);
        access(c.rdx);
        c.jmp(done, X64Compiler::T_NEAR);
        c.L(by_routine);
        if (lag != 0) {
            c.add(c.guest_pc(), lag);
        }
        // EBP survives the call and the access routines leave T alone: T is still where the
        // code that follows expects it.
        c.call_host(routine);
        if (lag != 0) {
            c.sub(c.guest_pc(), lag);
        }
    });
}

}  // namespace

void emit_load(X64Compiler& c, int bytes)
{
    emit_access(c, bytes, read_pages, read_routine(bytes), [&c, bytes](const Xbyak::Reg64& storage) {
        switch (bytes) {
        case 1: c.movzx(c.eax, c.byte[storage + c.rcx]); break;
        case 2: c.movzx(c.eax, c.word[storage + c.rcx]); break;
        default: c.mov(c.eax, c.dword[storage + c.rcx]); break;
        }
    });
}

void emit_store(X64Compiler& c, int bytes)
{
    emit_access(c, bytes, write_pages, write_routine(bytes), [&c, bytes](const Xbyak::Reg64& storage) {
        switch (bytes) {
        case 1: c.mov(c.byte[storage + c.rcx], c.sil); break;
        case 2: c.mov(c.word[storage + c.rcx], c.si); break;
        default: c.mov(c.dword[storage + c.rcx], c.esi); break;
        }
    });
}

namespace {

uint32_t n_of(uint32_t op) { return field_n(op); }
uint32_t m_of(uint32_t op) { return field_m(op); }

// Rn = the value at the address in EDI, sign-extended as the guest does.
void load_into(X64Compiler& c, const Xbyak::Operand& to, int bytes)
{
    emit_load(c, bytes);
    sign_extend(c, bytes);
    c.mov(to, c.eax);
}

void store_register(X64Compiler& c, uint32_t op, int bytes)
{
    c.mov(c.edi, c.r(n_of(op)));
    c.mov(c.esi, c.r(m_of(op)));
    emit_store(c, bytes);
    c.next();
}

void load_register(X64Compiler& c, uint32_t op, int bytes)
{
    c.mov(c.edi, c.r(m_of(op)));
    load_into(c, c.r(n_of(op)), bytes);
    c.next();
}

// Rn is lowered before Rm is read, so with m = n the lowered value is stored.
void store_predecrement(X64Compiler& c, uint32_t op, int bytes)
{
    c.sub(c.r(n_of(op)), bytes);
    store_register(c, op, bytes);
}

// With m = n the loaded value stays and there is no increment.
void load_postincrement(X64Compiler& c, uint32_t op, int bytes)
{
    c.mov(c.edi, c.r(m_of(op)));
    load_into(c, c.r(n_of(op)), bytes);
    if (n_of(op) != m_of(op)) {
        c.add(c.r(m_of(op)), bytes);
    }
    c.next();
}

void store_indexed(X64Compiler& c, uint32_t op, int bytes)
{
    c.mov(c.edi, c.r(0));
    c.add(c.edi, c.r(n_of(op)));
    c.mov(c.esi, c.r(m_of(op)));
    emit_store(c, bytes);
    c.next();
}

void load_indexed(X64Compiler& c, uint32_t op, int bytes)
{
    c.mov(c.edi, c.r(0));
    c.add(c.edi, c.r(m_of(op)));
    load_into(c, c.r(n_of(op)), bytes);
    c.next();
}

// EDI = base + displacement, wrapping at 32 bits. A cached register holds its value zero-extended,
// so one LEA adds and wraps alike.
void address_into_edi(X64Compiler& c, const Xbyak::Operand& base, uint32_t displacement)
{
    if (base.isREG()) {
        c.lea(c.edi, c.ptr[Xbyak::Reg64(base.getIdx()) + displacement]);
    } else {
        c.mov(c.edi, base);
        c.add(c.edi, displacement);
    }
}

// R0 to or from base + displacement.
void store_r0_at(X64Compiler& c, const Xbyak::Operand& base, uint32_t displacement, int bytes)
{
    address_into_edi(c, base, displacement);
    c.mov(c.esi, c.r(0));
    emit_store(c, bytes);
    c.next();
}

void load_r0_from(X64Compiler& c, const Xbyak::Operand& base, uint32_t displacement, int bytes)
{
    address_into_edi(c, base, displacement);
    load_into(c, c.r(0), bytes);
    c.next();
}

}  // namespace

void x64_mov_b_store(X64Compiler& c, uint32_t op) { store_register(c, op, 1); }
void x64_mov_w_store(X64Compiler& c, uint32_t op) { store_register(c, op, 2); }
void x64_mov_l_store(X64Compiler& c, uint32_t op) { store_register(c, op, 4); }
void x64_mov_b_load(X64Compiler& c, uint32_t op) { load_register(c, op, 1); }
void x64_mov_w_load(X64Compiler& c, uint32_t op) { load_register(c, op, 2); }
void x64_mov_l_load(X64Compiler& c, uint32_t op) { load_register(c, op, 4); }
void x64_mov_b_predec(X64Compiler& c, uint32_t op) { store_predecrement(c, op, 1); }
void x64_mov_w_predec(X64Compiler& c, uint32_t op) { store_predecrement(c, op, 2); }
void x64_mov_l_predec(X64Compiler& c, uint32_t op) { store_predecrement(c, op, 4); }
void x64_mov_b_postinc(X64Compiler& c, uint32_t op) { load_postincrement(c, op, 1); }
void x64_mov_w_postinc(X64Compiler& c, uint32_t op) { load_postincrement(c, op, 2); }
void x64_mov_l_postinc(X64Compiler& c, uint32_t op) { load_postincrement(c, op, 4); }
void x64_mov_b_store_r0(X64Compiler& c, uint32_t op) { store_indexed(c, op, 1); }
void x64_mov_w_store_r0(X64Compiler& c, uint32_t op) { store_indexed(c, op, 2); }
void x64_mov_l_store_r0(X64Compiler& c, uint32_t op) { store_indexed(c, op, 4); }
void x64_mov_b_load_r0(X64Compiler& c, uint32_t op) { load_indexed(c, op, 1); }
void x64_mov_w_load_r0(X64Compiler& c, uint32_t op) { load_indexed(c, op, 2); }
void x64_mov_l_load_r0(X64Compiler& c, uint32_t op) { load_indexed(c, op, 4); }

// The byte and word displacement forms name their base register in bits 4-7.
void x64_mov_b_store_disp(X64Compiler& c, uint32_t op) { store_r0_at(c, c.r(m_of(op)), field_disp4(op), 1); }
void x64_mov_w_store_disp(X64Compiler& c, uint32_t op) { store_r0_at(c, c.r(m_of(op)), field_disp4(op) * 2, 2); }
void x64_mov_b_load_disp(X64Compiler& c, uint32_t op) { load_r0_from(c, c.r(m_of(op)), field_disp4(op), 1); }
void x64_mov_w_load_disp(X64Compiler& c, uint32_t op) { load_r0_from(c, c.r(m_of(op)), field_disp4(op) * 2, 2); }

void x64_mov_l_store_disp(X64Compiler& c, uint32_t op)
{
    address_into_edi(c, c.r(n_of(op)), field_disp4(op) * 4);
    c.mov(c.esi, c.r(m_of(op)));
    emit_store(c, 4);
    c.next();
}

void x64_mov_l_load_disp(X64Compiler& c, uint32_t op)
{
    address_into_edi(c, c.r(m_of(op)), field_disp4(op) * 4);
    load_into(c, c.r(n_of(op)), 4);
    c.next();
}

void x64_mov_b_store_gbr(X64Compiler& c, uint32_t op) { store_r0_at(c, c.gbr(), field_imm8(op), 1); }
void x64_mov_w_store_gbr(X64Compiler& c, uint32_t op) { store_r0_at(c, c.gbr(), field_imm8(op) * 2, 2); }
void x64_mov_l_store_gbr(X64Compiler& c, uint32_t op) { store_r0_at(c, c.gbr(), field_imm8(op) * 4, 4); }
void x64_mov_b_load_gbr(X64Compiler& c, uint32_t op) { load_r0_from(c, c.gbr(), field_imm8(op), 1); }
void x64_mov_w_load_gbr(X64Compiler& c, uint32_t op) { load_r0_from(c, c.gbr(), field_imm8(op) * 2, 2); }
void x64_mov_l_load_gbr(X64Compiler& c, uint32_t op) { load_r0_from(c, c.gbr(), field_imm8(op) * 4, 4); }

namespace {

// The literal's address is fixed from the instruction's own address when the block is made; the
// literal itself is read each time the block runs. In Program RAM, where literals normally sit,
// the check of the address is made once, here, and the literal is read straight from storage.
void load_literal(X64Compiler& c, uint32_t op, uint32_t address, int bytes)
{
    const uint32_t offset = (address & 0x1FFFFFFF) - PROGRAM_RAM_FIRST;
    if (offset <= RAM_SIZE - static_cast<uint32_t>(bytes)) {
        if (bytes == 2) {
            c.movsx(c.eax, c.word[c.r13 + offset]);
        } else {
            c.mov(c.eax, c.dword[c.r13 + offset]);
        }
    } else {
        c.mov(c.edi, address);
        emit_load(c, bytes);
        sign_extend(c, bytes);
    }
    c.mov(c.r(n_of(op)), c.eax);
    c.next();
}

}  // namespace

void x64_mov_w_load_pc(X64Compiler& c, uint32_t op) { load_literal(c, op, c.pc() + 4 + field_imm8(op) * 2, 2); }
void x64_mov_l_load_pc(X64Compiler& c, uint32_t op)
{
    load_literal(c, op, (c.pc() & 0xFFFFFFFC) + 4 + field_imm8(op) * 4, 4);
}

// The return address pushed and popped by compiled function calls (register in bits 8-11).
void x64_lds_l_pr(X64Compiler& c, uint32_t op)
{
    c.mov(c.edi, c.r(n_of(op)));
    load_into(c, c.pr(), 4);
    c.add(c.r(n_of(op)), 4);
    c.next();
}

void x64_sts_l_pr(X64Compiler& c, uint32_t op)
{
    c.sub(c.r(n_of(op)), 4);
    c.mov(c.edi, c.r(n_of(op)));
    c.mov(c.esi, c.pr());
    emit_store(c, 4);
    c.next();
}

}  // namespace talvo
