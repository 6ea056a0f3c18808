// The register cache: the guest registers a block uses most live in R8D-R12D and R14D
// from the block's first instruction to its exits. They are loaded where the block's body starts
// (a linked exit enters there too), stored back before every exit and every call out (those the
// block's inline code may have changed), and loaded again after a call, which may have changed
// them (a routine) or clobbered the host registers.
#include <algorithm>
#include <array>

#include "translator/translation.h"
#include "translator/x64/compiler.h"
#include "translator/x64/row_operands.h"

namespace talvo {

void RegisterUses::count(const PlannedInstruction& in, bool inline_row)
{
    const RowOperands& operands = row_operands(in.row);
    // A routine may read any register it names; inline code reads all but a pure destination,
    // and reads before it writes.
    const int pure = inline_row ? operands.pure_destination : -1;
    for (int o = 0; o < OPERANDS; o++) {
        if (operands.named[o] && o != pure) {
            seen[in.reg(role_of(static_cast<Operand>(o)))] = true;
        }
    }
    if (pure >= 0) {
        const uint32_t k = in.reg(role_of(static_cast<Operand>(pure)));
        written_first[k] = written_first[k] || !seen[k];
        seen[k] = true;
    }
    if (!inline_row) {
        calls++;
        return;
    }
    for (int o = 0; o < OPERANDS; o++) {
        if (operands.named[o]) {
            const uint32_t k = in.reg(role_of(static_cast<Operand>(o)));
            inline_uses[k]++;
            written[k] = written[k] || operands.written[o];
        }
    }
}

void X64Compiler::choose_cached_registers(const RegisterUses& uses, bool whole_block_seen, bool loops)
{
    // A cached register costs a load at the start, a store at each exit taken and a store and a
    // load around each call; it pays where the block's own uses outnumber those. A block that
    // loops to itself pays the load and the store once for all its passes.
    const int uses_to_cache = (loops ? 1 : MIN_USES_TO_CACHE) + 2 * uses.calls;
    // The busiest of those used often enough first, the lower register first among equals. Most
    // registers are not: they are left out before the sort.
    std::array<int, 16> order{};
    int candidates = 0;
    for (int k = 0; k < 16; k++) {
        if (uses.inline_uses[k] < uses_to_cache) {
            continue;
        }
        int at = candidates++;
        while (at > 0 && uses.inline_uses[order[at - 1]] < uses.inline_uses[k]) {
            order[at] = order[at - 1];
            at--;
        }
        order[at] = k;
    }
    for (int c = 0; c < candidates && cached_count_ < CACHE_SLOTS; c++) {
        const int k = order[c];
        cache_slot_[k] = static_cast<int8_t>(cached_count_);
        // A register only read keeps its CpuContext field current: it is never stored. Past the
        // instructions looked at, any register may be written.
        cached_written_[cached_count_] = uses.written[k] || !whole_block_seen;
        // The root of the entry check is read where the block is entered. A block that loops to
        // itself loads every one, so that none need be stored at the jump back.
        loaded_at_entry_[cached_count_] = !uses.written_first[k] || k == entry_root_ || loops;
        cached_guest_[cached_count_++] = static_cast<uint8_t>(k);
    }
    may_loop_ = loops;
    if (cached_count_ > 0) {
        count_shortcut(Shortcut::registers_cached);
    }
    count_registers_cached(cached_count_);
}

// Where the body starts the registers are as loaded, CpuContext current. A block that loops to its
// own start comes back there with the registers it writes perhaps not stored: the code after the
// start expects them dirty.
void X64Compiler::load_cached_registers_at_entry()
{
    for (int s = 0; s < cached_count_; s++) {
        if (loaded_at_entry_[s]) {
            mov(*cache32_[s], r_fields_[cached_guest_[s]]);
        }
        state_.valid[s] = loaded_at_entry_[s];
        state_.dirty[s] = may_loop_ && loaded_at_entry_[s] && cached_written_[s];
    }
}

void X64Compiler::load_cached_registers()
{
    for (int s = 0; s < cached_count_; s++) {
        mov(*cache32_[s], r_fields_[cached_guest_[s]]);
        state_.valid[s] = true;
        state_.dirty[s] = false;
    }
}

void X64Compiler::load_invalid_cached_registers()
{
    for (int s = 0; s < cached_count_; s++) {
        if (!state_.valid[s]) {
            mov(*cache32_[s], r_fields_[cached_guest_[s]]);
            state_.valid[s] = true;
            state_.dirty[s] = false;
        }
    }
}

void X64Compiler::store_cached_registers()
{
    for (int s = 0; s < cached_count_; s++) {
        if (!state_.field_current(s)) {
            mov(r_fields_[cached_guest_[s]], *cache32_[s]);
            state_.dirty[s] = false;
        }
    }
}

uint32_t X64Compiler::cached_register_map() const
{
    uint32_t map = static_cast<uint32_t>(cached_count_) << 28;
    for (int s = 0; s < cached_count_; s++) {
        map |= static_cast<uint32_t>(cached_guest_[s]) << (4 * s);
    }
    return map;
}

namespace {

// For each slot the map holds, `access(slot)` with the guest register's index in `scratch`.
template <typename Access>
void for_slots_in_map(X64Compiler& c, const Xbyak::Reg32& map, const Xbyak::Reg32& scratch, const Xbyak::Reg32& count,
                      Access access)
{
    c.mov(count, map);
    c.shr(count, 28);
    std::array<X64Compiler::ForwardJump, X64Compiler::CACHE_SLOTS> past_the_last{};
    for (int s = 0; s < X64Compiler::CACHE_SLOTS; s++) {
        c.cmp(count, s);
        past_the_last[s] = c.jump_forward(X64Compiler::When::zero);
        c.mov(scratch, map);
        if (s > 0) {
            c.shr(scratch, 4 * s);
        }
        c.and_(scratch, 15);
        access(s);
    }
    for (const X64Compiler::ForwardJump& jump : past_the_last) {
        c.land(jump);
    }
}

}  // namespace

// Every slot the map holds was made valid by the cold path that came here; a slot whose register
// the block only reads stores the value its field holds already.
void X64Compiler::store_registers_by_map(const Xbyak::Reg32& map, const Xbyak::Reg32& scratch,
                                         const Xbyak::Reg32& count)
{
    for_slots_in_map(*this, map, scratch, count, [&](int s) {
        mov(dword[rbx + Xbyak::Reg64(scratch.getIdx()) * 4 + disp(offsetof(CpuContext, r))], *cache32_[s]);
    });
}

void X64Compiler::load_registers_by_map(const Xbyak::Reg32& map, const Xbyak::Reg32& scratch,
                                        const Xbyak::Reg32& count)
{
    for_slots_in_map(*this, map, scratch, count, [&](int s) {
        mov(*cache32_[s], dword[rbx + Xbyak::Reg64(scratch.getIdx()) * 4 + disp(offsetof(CpuContext, r))]);
    });
}

void X64Compiler::cached_values_written_by(const PlannedInstruction& in)
{
    if (!in.legal()) {
        return;
    }
    const RowOperands& operands = row_operands(in.row);
    for (int o = 0; o < OPERANDS; o++) {
        if (operands.written[o] || operands.pure_destination == o) {
            const int slot = cache_slot_[in.reg(role_of(static_cast<Operand>(o)))];
            if (slot >= 0) {
                state_.valid[slot] = true;
                state_.dirty[slot] = true;
            }
        }
    }
}

// T in EBP: the compare-and-branch pairs of compiled code, the carries of ADDC and ROTCL chains
// and the DIV1 loops read and write T at nearly every instruction; in EBP that is one register
// operation each, where SR in memory costs a read-modify-write and a store-forwarding delay.

void X64Compiler::t_set()
{
    state_.t = {true, false};
}

void X64Compiler::t_set_from_carry()
{
    t_set();
    state_.t_in_cf_at = getSize();
}

void X64Compiler::set_t_to(bool value)
{
    mov(ebp, value ? 1 : 0);
    state_.t = {true, false};
}

void X64Compiler::t_into_cf()
{
    if (getSize() == state_.t_in_cf_at) {
        count_shortcut(Shortcut::carry_kept);
        return;
    }
    if (state_.t.in_ebp) {
        bt(ebp, 0);
    } else {
        bt(sr(), 0);
    }
}

void X64Compiler::test_t()
{
    if (state_.t.in_ebp) {
        test(ebp, ebp);
    } else {
        test(sr_byte(), SR_T);
    }
}

void X64Compiler::t_into(const Xbyak::Operand& to)
{
    if (state_.t.in_ebp) {
        mov(to, ebp);
        return;
    }
    mov(eax, sr());
    and_(eax, SR_T);
    mov(to, eax);
}

void X64Compiler::store_t()
{
    if (!state_.t.sr_current) {
        and_(sr(), ~SR_T);
        or_(sr(), ebp);
        state_.t.sr_current = true;
    }
}

void X64Compiler::load_t()
{
    if (!state_.t.in_ebp) {
        mov(ebp, sr());
        and_(ebp, SR_T);
        state_.t.in_ebp = true;
    }
}

// Q = M ^ !source, source being T or bit 0 of the register DIV1's T was rotated into.
void X64Compiler::q_into_sr()
{
    const int8_t q = state_.q;
    if (q == X64CodeState::Q_IN_SR) {
        return;
    }
    if (q != X64CodeState::Q_FROM_T) {
        mov(ecx, r(static_cast<uint32_t>(q)));
    } else if (state_.t.in_ebp) {
        mov(ecx, ebp);
    } else {
        mov(ecx, sr());
    }
    mov(eax, sr());
    mov(edx, eax);
    shr(edx, 1);  // M to Q's place
    shl(ecx, 8);
    xor_(ecx, edx);
    not_(ecx);
    and_(ecx, SR_Q);
    and_(eax, ~SR_Q);
    or_(eax, ecx);
    mov(sr(), eax);
}

void X64Compiler::settle_q()
{
    q_into_sr();
    state_.q = X64CodeState::Q_IN_SR;
    state_.q_in_cf_at = SIZE_MAX;
    state_.q_in_dl_at = SIZE_MAX;
}

// Where the two ways meet, CF is not known.
void X64Compiler::bring_state_to(const X64CodeState& expected)
{
    if (expected.q == X64CodeState::Q_IN_SR) {
        settle_q();
    }
    state_.forget_positions();
    if (expected.advance != state_.advance) {
        add(guest_pc(), static_cast<int32_t>(expected.advance - state_.advance));
        state_.advance = expected.advance;
    }
    state_.pc_lag = expected.pc_lag;
    for (int s = 0; s < cached_count_; s++) {
        if (expected.valid[s] && !state_.valid[s]) {
            mov(*cache32_[s], r_fields_[cached_guest_[s]]);
            state_.valid[s] = true;
        }
    }
    for (int s = 0; s < cached_count_; s++) {
        if (expected.field_current(s) && !state_.field_current(s)) {
            mov(r_fields_[cached_guest_[s]], *cache32_[s]);
            state_.dirty[s] = false;
        }
    }
    if (expected.t.sr_current) {
        store_t();
    }
    if (expected.t.in_ebp) {
        load_t();
    }
    // What this way may have done (run a routine, stored a value) no code undoes: that is the
    // join's to merge.
    X64CodeState reachable = expected;
    reachable.routine_may_have_run = state_.routine_may_have_run;
    reachable.stored = state_.stored;
    check_code_state(state_.serves(reachable), "a way brought to the state of another");
}

void X64Compiler::join(const X64CodeState& other)
{
    check_code_state(state_.join(other), "two ways that meet");
}

}  // namespace talvo
