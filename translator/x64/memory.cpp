// Inline code for the MOV forms and the other common loads and stores. Program RAM, through the
// mirror the block's code runs in, is reached inline by arithmetic on the address; an access in
// the range the block checked at its entry (entry_check.cpp) needs no check of its own. Any other
// address goes out of line, first through the page tables as the access routines do for a page
// backed by storage: the entry of address >> 16, its storage pointer (every such page has 64 KiB
// of its own storage behind it), and the access at address & 0xFFFF, which stays inside that
// page because accesses that would run past its end are left to the routines. Every other access
// (device registers, unmapped or read-only pages, page crossings, the end of Program RAM) calls
// the routine, with pc brought up to date for its report, so reports and devices stay exact.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "translator/block_cache.h"
#include "translator/translation.h"
#include "translator/x64/compiler.h"

#include "translator/translator_object.h"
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

// RAX = the storage of the address's page in `pages`, ECX = the offset in it; jumps to `slow`
// when the page has no storage or the access would run past the page's end.
void find_storage(X64Compiler& c, const PageEntry* pages, int bytes, std::vector<X64Compiler::ForwardJump>& slow)
{
    c.mov(c.eax, c.edi);
    c.shr(c.eax, 16);
    c.lea(c.rax, c.ptr[c.rax + c.rax * 2]);
    c.mov(c.rcx, reinterpret_cast<uintptr_t>(pages));
    c.mov(c.rax, c.ptr[c.rcx + c.rax * 8 + offsetof(PageEntry, storage)]);
    c.test(c.rax, c.rax);
    slow.push_back(c.jump_forward(X64Compiler::When::zero));
    c.movzx(c.ecx, c.di);
    if (bytes > 1) {
        c.cmp(c.ecx, GUEST_PAGE_SIZE - bytes);
        slow.push_back(c.jump_forward(X64Compiler::When::above));
    }
}

// ECX = the address's offset in Program RAM, through the mirror the block's code runs in.
void program_ram_offset(X64Compiler& c, const GuestAddress& at)
{
    const uint32_t rebase = at.displacement - c.program_ram_mirror();
    c.lea(c.ecx, c.ptr[Xbyak::Reg64(at.base.getIdx()) + static_cast<int32_t>(rebase)]);
}

// Program RAM, where nearly every access of compiled guest code goes, is one block of host
// storage behind all its mirrors (its address stays in R13 for the whole block). Compiled code
// reaches it through the mirror its own code runs in, so that mirror is checked inline, by
// arithmetic alone: ECX = the offset in it; jumps to elsewhere for any other address (the other
// mirrors included, which find the same storage out of line), and for an access that would run
// past the row's end. A register holding a 32-bit value holds it zero-extended, and the LEA's
// 32-bit result wraps as the guest's address arithmetic does.
X64Compiler::ForwardJump find_program_ram(X64Compiler& c, int bytes, const GuestAddress& at)
{
    program_ram_offset(c, at);
    c.cmp(c.ecx, RAM_SIZE - bytes);
    return c.jump_forward(X64Compiler::When::above);
}

void sign_extend(X64Compiler& c, int bytes)
{
    if (bytes == 1) {
        c.movsx(c.eax, c.al);
    } else if (bytes == 2) {
        c.movsx(c.eax, c.ax);
    }
}

int kind_of(bool load) { return load ? 0 : 1; }

// Program RAM's storage at the offset in ECX, as an operand of `bytes`: built once, since building
// one costs more than emitting the access that uses it.
const Xbyak::Address& in_program_ram(int bytes)
{
    using namespace Xbyak::util;
    static const std::array<Xbyak::Address, 3> operands{byte[r13 + rcx], word[r13 + rcx], dword[r13 + rcx]};
    return operands[bytes == 1 ? 0 : bytes == 2 ? 1 : 2];
}

// The map's registers are stored and loaded by two subroutines that every kind calls, at these
// offsets in the shared code's compiler: the store with the map in ECX, using EAX and EDX; the load
// with the map in ECX, using EDI and ESI and keeping EAX.
struct MapRoutines {
    size_t store;
    size_t load;
};

MapRoutines emit_map_routines(X64Compiler& c)
{
    MapRoutines routines{};
    routines.store = c.getSize();
    c.store_registers_by_map(c.ecx, c.eax, c.edx);
    c.ret();
    routines.load = c.getSize();
    c.load_registers_by_map(c.ecx, c.edi, c.esi);
    c.ret();
    return routines;
}

// The out-of-line way of every access of one kind, shared by all blocks and called with the
// address in EDI, the value in ESI (a store), pc's lag in EDX and the calling block's cached
// register map (X64Compiler::cached_register_map) in the upper half of RDX: through its page's
// storage, else by the access routine with pc as the routine's caller would have it, for its
// report, and with the guest registers the block caches in CpuContext around the call. A load
// returns the value in EAX, sign-extended. T is in EBP, as this code keeps it.
void emit_shared_access(X64Compiler& c, bool load, int bytes, const MapRoutines& map_routines)
{
    std::vector<X64Compiler::ForwardJump> by_routine;
    find_storage(c, load ? read_pages : write_pages, bytes, by_routine);
    switch (bytes) {
    case 1: load ? c.movsx(c.eax, c.byte[c.rax + c.rcx]) : c.mov(c.byte[c.rax + c.rcx], c.sil); break;
    case 2: load ? c.movsx(c.eax, c.word[c.rax + c.rcx]) : c.mov(c.word[c.rax + c.rcx], c.si); break;
    default: load ? c.mov(c.eax, c.dword[c.rax + c.rcx]) : c.mov(c.dword[c.rax + c.rcx], c.esi); break;
    }
    c.ret();
    for (const X64Compiler::ForwardJump& jump : by_routine) {
        c.land(jump);
    }
    c.add(c.guest_pc(), c.edx);
    c.push(c.rdx);  // the lag and the map, kept across the call, which this also aligns
    const Xbyak::Address map = c.dword[c.rsp + 4];
    c.mov(c.ecx, map);
    c.call(static_cast<const void*>(c.getCode() + map_routines.store));
    c.assume_t_in_ebp();
    c.call_host_spilling(load ? read_routine(bytes) : write_routine(bytes));
    // The routine's arguments are spent: EDI and ESI are free, EAX holds a load's value.
    c.mov(c.ecx, map);
    c.call(static_cast<const void*>(c.getCode() + map_routines.load));
    c.pop(c.rdx);
    c.sub(c.guest_pc(), c.edx);
    if (load) {
        sign_extend(c, bytes);
    }
    c.ret();
}

// An access of `bytes` at `at`: Program RAM inline by `access` at R13 + offset; every other
// address by the cold path, which `cold` describes.
template <typename Access>
void emit_access(X64Compiler& c, const GuestAddress& at, const Access& access, X64Compiler::ColdAccess& cold)
{
    if (c.checked_at_entry(at, cold.bytes)) {
        count_shortcut(Shortcut::access_checked_at_entry);
        program_ram_offset(c, at);
        access();
        return;
    }
    count_shortcut(Shortcut::program_ram_inline);
    count_shortcut(Shortcut::access_out_of_line);
    cold.entry = find_program_ram(c, cold.bytes, at);
    access();
    cold.resume = static_cast<uint32_t>(c.getSize());
    cold.base = static_cast<uint8_t>(at.base.getIdx());
    cold.displacement = at.displacement;
    c.add_cold_access(cold);
}

}  // namespace

void emit_load(X64Compiler& c, int bytes, const GuestAddress& at, const Xbyak::Operand& to)
{
    if (const Xbyak::Reg32* stored = c.stored_value_at(at, bytes)) {
        count_shortcut(Shortcut::store_forwarded);
        c.mov(to, *stored);
        return;
    }
    X64Compiler::ColdAccess cold;
    cold.load = true;
    cold.bytes = static_cast<uint8_t>(bytes);
    cold.into = static_cast<uint8_t>(to.isREG() ? to.getIdx() : c.eax.getIdx());
    if (!to.isREG()) {
        // Every field a load goes to is a field of CpuContext, reached from RBX.
        const Xbyak::RegExp field = static_cast<const Xbyak::Address&>(to).getRegExp();
        if (field.getBase().getIdx() != c.rbx.getIdx() || !field.getIndex().isNone()) {
            std::fprintf(stderr, "talvo: internal error: a load into memory outside CpuContext\n");
            std::abort();
        }
        cold.field = static_cast<int32_t>(field.getDisp());
    }
    const Xbyak::Reg32 into(cold.into);
    const auto access = [&c, bytes, &into, &to] {
        switch (bytes) {
        case 1: c.movsx(into, in_program_ram(1)); break;
        case 2: c.movsx(into, in_program_ram(2)); break;
        default: c.mov(into, in_program_ram(4)); break;
        }
        if (!to.isREG()) {
            c.mov(to, into);
        }
    };
    emit_access(c, at, access, cold);
}

void emit_store(X64Compiler& c, int bytes, const GuestAddress& at, const Xbyak::Reg32& value)
{
    c.note_store(at, bytes, value);
    const auto access = [&c, bytes, value] {
        switch (bytes) {
        case 1: c.mov(in_program_ram(1), value.cvt8()); break;
        case 2: c.mov(in_program_ram(2), value.cvt16()); break;
        default: c.mov(in_program_ram(4), value); break;
        }
    };
    X64Compiler::ColdAccess cold;
    cold.bytes = static_cast<uint8_t>(bytes);
    cold.value = static_cast<uint8_t>(value.getIdx());
    emit_access(c, at, access, cold);
}

// The shared code stores T from EBP for the routine, so T is put there first. EBP survives the
// call and the access routines leave T alone: T is still where the code that follows expects it.
// The displacement wraps at 32 bits as the guest's address arithmetic does: a negative one is a
// negative LEA displacement.
void emit_cold_access(X64Compiler& c, const X64Compiler::ColdAccess& access)
{
    c.load_t();
    if (access.base != c.edi.getIdx() || access.displacement != 0) {
        c.lea(c.edi, c.ptr[Xbyak::Reg64(access.base) + static_cast<int32_t>(access.displacement)]);
    }
    if (!access.load && access.value != c.esi.getIdx()) {
        c.mov(c.esi, Xbyak::Reg32(access.value));
    }
    const uint64_t lag_and_map = static_cast<uint32_t>(access.pc_lag) | uint64_t{c.cached_register_map()} << 32;
    c.mov(c.rdx, lag_and_map);
    c.call(static_cast<const void*>(c.shared_code(c.buffer_code().shared_access[kind_of(access.load)][access.bytes])));
    if (!access.load) {
        return;
    }
    if (access.field != X64Compiler::NO_FIELD) {
        c.mov(c.dword[c.rbx + access.field], c.eax);
    } else if (access.into != c.eax.getIdx()) {
        c.mov(Xbyak::Reg32(access.into), c.eax);
    }
}

void emit_shared_accesses(X64Compiler& c)
{
    const MapRoutines map_routines = emit_map_routines(c);
    for (bool load : {true, false}) {
        for (int bytes : {1, 2, 4}) {
            c.buffer_code().shared_access[kind_of(load)][bytes] = c.buffer_offset();
            emit_shared_access(c, load, bytes, map_routines);
        }
    }
}

GuestAddress register_address(X64Compiler& c, uint32_t k, uint32_t displacement, int32_t moved)
{
    const Xbyak::Operand& base = c.r(k);
    const int32_t guest_offset = static_cast<int32_t>(displacement) + moved;
    if (base.isREG()) {
        return {Xbyak::Reg32(base.getIdx()), displacement, static_cast<int>(k), guest_offset};
    }
    c.mov(c.edi, base);
    return {c.edi, displacement, static_cast<int>(k), guest_offset};
}

namespace {

// An address based on GBR: EDI loaded with it.
GuestAddress based_on_gbr(X64Compiler& c, uint32_t displacement)
{
    c.mov(c.edi, c.gbr());
    return {c.edi, displacement};
}

// The value of a store: the guest register's host register when cached, else ESI loaded with it.
Xbyak::Reg32 value_of(X64Compiler& c, const Xbyak::Operand& value)
{
    if (value.isREG()) {
        return Xbyak::Reg32(value.getIdx());
    }
    c.mov(c.esi, value);
    return c.esi;
}

// R0 + Rn, wrapping at 32 bits.
GuestAddress indexed(X64Compiler& c, uint32_t n)
{
    c.mov(c.edi, c.r(0));
    c.add(c.edi, c.r(n));
    return {c.edi};
}

void store_register(X64Compiler& c, const PlannedInstruction& in, int bytes, int32_t moved = 0)
{
    emit_store(c, bytes, register_address(c, in.n, 0, moved), value_of(c, c.r(in.m)));
}

void load_register(X64Compiler& c, const PlannedInstruction& in, int bytes)
{
    emit_load(c, bytes, register_address(c, in.m), c.r(in.n));
}

// Rn is lowered before Rm is read, so with m = n the lowered value is stored.
void store_predecrement(X64Compiler& c, const PlannedInstruction& in, int bytes)
{
    c.sub(c.r(in.n), bytes);
    store_register(c, in, bytes, -bytes);
}

// With m = n the loaded value stays and there is no increment.
void load_postincrement(X64Compiler& c, const PlannedInstruction& in, int bytes)
{
    emit_load(c, bytes, register_address(c, in.m), c.r(in.n));
    if (in.n != in.m) {
        c.add(c.r(in.m), bytes);
    }
}

void store_indexed(X64Compiler& c, const PlannedInstruction& in, int bytes)
{
    const Xbyak::Reg32 value = value_of(c, c.r(in.m));
    emit_store(c, bytes, indexed(c, in.n), value);
}

void load_indexed(X64Compiler& c, const PlannedInstruction& in, int bytes)
{
    emit_load(c, bytes, indexed(c, in.m), c.r(in.n));
}

// R0 to or from an address.
void store_r0_at(X64Compiler& c, const GuestAddress& at, int bytes)
{
    const Xbyak::Reg32 value = value_of(c, c.r(0));
    emit_store(c, bytes, at, value);
}

void load_r0_from(X64Compiler& c, const GuestAddress& at, int bytes)
{
    emit_load(c, bytes, at, c.r(0));
}

}  // namespace

void x64_mov_b_store(X64Compiler& c, const PlannedInstruction& in) { store_register(c, in, 1); }
void x64_mov_w_store(X64Compiler& c, const PlannedInstruction& in) { store_register(c, in, 2); }
void x64_mov_l_store(X64Compiler& c, const PlannedInstruction& in) { store_register(c, in, 4); }
void x64_mov_b_load(X64Compiler& c, const PlannedInstruction& in) { load_register(c, in, 1); }
void x64_mov_w_load(X64Compiler& c, const PlannedInstruction& in) { load_register(c, in, 2); }
void x64_mov_l_load(X64Compiler& c, const PlannedInstruction& in) { load_register(c, in, 4); }
void x64_mov_b_predec(X64Compiler& c, const PlannedInstruction& in) { store_predecrement(c, in, 1); }
void x64_mov_w_predec(X64Compiler& c, const PlannedInstruction& in) { store_predecrement(c, in, 2); }
void x64_mov_l_predec(X64Compiler& c, const PlannedInstruction& in) { store_predecrement(c, in, 4); }
void x64_mov_b_postinc(X64Compiler& c, const PlannedInstruction& in) { load_postincrement(c, in, 1); }
void x64_mov_w_postinc(X64Compiler& c, const PlannedInstruction& in) { load_postincrement(c, in, 2); }
void x64_mov_l_postinc(X64Compiler& c, const PlannedInstruction& in) { load_postincrement(c, in, 4); }
void x64_mov_b_store_r0(X64Compiler& c, const PlannedInstruction& in) { store_indexed(c, in, 1); }
void x64_mov_w_store_r0(X64Compiler& c, const PlannedInstruction& in) { store_indexed(c, in, 2); }
void x64_mov_l_store_r0(X64Compiler& c, const PlannedInstruction& in) { store_indexed(c, in, 4); }
void x64_mov_b_load_r0(X64Compiler& c, const PlannedInstruction& in) { load_indexed(c, in, 1); }
void x64_mov_w_load_r0(X64Compiler& c, const PlannedInstruction& in) { load_indexed(c, in, 2); }
void x64_mov_l_load_r0(X64Compiler& c, const PlannedInstruction& in) { load_indexed(c, in, 4); }

void x64_mov_b_store_disp(X64Compiler& c, const PlannedInstruction& in) { store_r0_at(c, register_address(c, in.n, in.scaled_displacement()), 1); }
void x64_mov_w_store_disp(X64Compiler& c, const PlannedInstruction& in) { store_r0_at(c, register_address(c, in.n, in.scaled_displacement()), 2); }
void x64_mov_b_load_disp(X64Compiler& c, const PlannedInstruction& in) { load_r0_from(c, register_address(c, in.m, in.scaled_displacement()), 1); }
void x64_mov_w_load_disp(X64Compiler& c, const PlannedInstruction& in) { load_r0_from(c, register_address(c, in.m, in.scaled_displacement()), 2); }

void x64_mov_l_store_disp(X64Compiler& c, const PlannedInstruction& in)
{
    const Xbyak::Reg32 value = value_of(c, c.r(in.m));
    emit_store(c, 4, register_address(c, in.n, in.scaled_displacement()), value);
}

void x64_mov_l_load_disp(X64Compiler& c, const PlannedInstruction& in)
{
    emit_load(c, 4, register_address(c, in.m, in.scaled_displacement()), c.r(in.n));
}

void x64_mov_b_store_gbr(X64Compiler& c, const PlannedInstruction& in) { store_r0_at(c, based_on_gbr(c, in.displacement), 1); }
void x64_mov_w_store_gbr(X64Compiler& c, const PlannedInstruction& in) { store_r0_at(c, based_on_gbr(c, in.displacement * 2), 2); }
void x64_mov_l_store_gbr(X64Compiler& c, const PlannedInstruction& in) { store_r0_at(c, based_on_gbr(c, in.displacement * 4), 4); }
void x64_mov_b_load_gbr(X64Compiler& c, const PlannedInstruction& in) { load_r0_from(c, based_on_gbr(c, in.displacement), 1); }
void x64_mov_w_load_gbr(X64Compiler& c, const PlannedInstruction& in) { load_r0_from(c, based_on_gbr(c, in.displacement * 2), 2); }
void x64_mov_l_load_gbr(X64Compiler& c, const PlannedInstruction& in) { load_r0_from(c, based_on_gbr(c, in.displacement * 4), 4); }

namespace {

// The literal's address is fixed from the instruction's own address when the block is made; the
// literal itself is read each time the block runs. In Program RAM, where literals normally sit,
// the check of the address is made once, here, and the literal is read straight from storage.
void load_literal(X64Compiler& c, const PlannedInstruction& in)
{
    const uint32_t address = in.literal_address();
    const int bytes = in.pattern().access_bytes();
    const Xbyak::Operand& to = c.r(in.n);
    const Xbyak::Reg32 into = to.isREG() ? Xbyak::Reg32(to.getIdx()) : c.eax;
    const uint32_t offset = (address & 0x1FFFFFFF) - PROGRAM_RAM_FIRST;
    if (offset <= RAM_SIZE - static_cast<uint32_t>(bytes)) {
        if (bytes == 2) {
            c.movsx(into, c.word[c.r13 + offset]);
        } else {
            c.mov(into, c.dword[c.r13 + offset]);
        }
        if (!to.isREG()) {
            c.mov(to, c.eax);
        }
    } else {
        c.mov(c.edi, address);
        emit_load(c, bytes, {c.edi}, to);
    }
}

}  // namespace

void x64_mov_w_load_pc(X64Compiler& c, const PlannedInstruction& in) { load_literal(c, in); }
void x64_mov_l_load_pc(X64Compiler& c, const PlannedInstruction& in) { load_literal(c, in); }

// The return address pushed and popped by compiled function calls.
void x64_lds_l_pr(X64Compiler& c, const PlannedInstruction& in)
{
    emit_load(c, 4, register_address(c, in.m), c.pr());
    c.add(c.r(in.m), 4);
}

void x64_sts_l_pr(X64Compiler& c, const PlannedInstruction& in)
{
    c.sub(c.r(in.n), 4);
    c.mov(c.esi, c.pr());
    emit_store(c, 4, register_address(c, in.n, 0, -4), c.esi);
}

}  // namespace talvo
