// Accesses checked at a block's entry. Compiled code reaches its stack frame through one register
// and registers made from it with a constant (MOV R14,R1; ADD #-44,R1; MOV.L @(56,R1),R2), so
// nearly every access of a block lies a constant away from one register's value where the block
// is entered. The block follows those values while it is translated; one check where the block
// is entered covers the range of all such accesses against inline Program RAM, and they then go
// straight to storage. When that check fails, the block runs nothing: it bails out, uncounted, to
// core_run, which makes a checked block for the same pc (every access checked where it is made)
// and points the bail site at it, so that from then on a failed check enters that block at once.
#include <algorithm>
#include <array>

#include "memory/memory_map.h"
#include "translator/translation.h"
#include "translator/x64/compiler.h"

#include "translator/translator_object.h"
#include "translator/x64/row_operands.h"

namespace talvo {

namespace {

// At least this many accesses pay for a check at the entry.
constexpr int MIN_ACCESSES_CHECKED_AT_ENTRY = 2;
// The widest range checked at the entry: a stack frame's, not a walk over an array.
constexpr int64_t MAX_ENTRY_SPAN = 4096;
// Offsets beyond this are forgotten, so that they never overflow.
constexpr int32_t MAX_OFFSET = 1 << 24;

enum class Effect : uint8_t { other, copy, add_immediate };

// What a row does to the register an address is made from, from the list's columns: a copy and
// an added constant are followed; an access with a fixed size through a register plus a constant
// moves its base by a post-increment or a pre-decrement. The floating-point moves, whose size
// FPSCR.SZ picks, and the rows with other addresses only forget the registers they change.
struct EntryRow {
    Effect effect = Effect::other;
    AddressForm form = AddressForm::none;
    Operand base = N;
    int bytes = 0;
};

constexpr int COPY_ROW = row_with_syntax("MOV Rm,Rn");
constexpr int ADD_IMMEDIATE_ROW = row_with_syntax("ADD #imm,Rn");

constexpr std::array<EntryRow, INSTRUCTION_COUNT> build_entry_rows()
{
    std::array<EntryRow, INSTRUCTION_COUNT> rows{};
    for (int r = 0; r < INSTRUCTION_COUNT; r++) {
        const InstructionPattern& pattern = instruction_patterns[r];
        if (r == COPY_ROW) {
            rows[r].effect = Effect::copy;
        } else if (r == ADD_IMMEDIATE_ROW) {
            rows[r].effect = Effect::add_immediate;
        } else if (pattern.address_form() != AddressForm::none && pattern.access_bytes() != 0) {
            rows[r].form = pattern.address_form();
            rows[r].base = pattern.address_base() == Role::m ? M : N;
            rows[r].bytes = pattern.access_bytes();
        }
    }
    return rows;
}

constexpr std::array<EntryRow, INSTRUCTION_COUNT> entry_rows = build_entry_rows();

const EntryRow& entry_row_of(int row) { return entry_rows[row]; }

}  // namespace

EntryValues::EntryValues()
{
    for (int k = 0; k < 16; k++) {
        values_[k] = {static_cast<int8_t>(k), 0};
    }
}

void EntryValues::keep_only_root(int root)
{
    for (Value& value : values_) {
        if (value.root != root) {
            value.root = -1;
        }
    }
}

bool EntryValues::serves(const EntryValues& expected) const
{
    for (size_t k = 0; k < values_.size(); k++) {
        const Value& known = expected.values_[k];
        if (known.root >= 0 && (values_[k].root != known.root || values_[k].offset != known.offset)) {
            return false;
        }
    }
    return true;
}

void EntryValues::after(const PlannedInstruction& in)
{
    if (!in.legal()) {
        return;
    }
    const EntryRow& entry = entry_row_of(in.row);
    const uint32_t n = in.n;
    if (entry.effect == Effect::copy) {
        values_[n] = values_[in.m];
        return;
    }
    const auto shift = [this](uint32_t k, int32_t by) {
        Value& value = values_[k];
        value.offset += by;
        if (value.offset > MAX_OFFSET || value.offset < -MAX_OFFSET) {
            value.root = -1;
        }
    };
    if (entry.effect == Effect::add_immediate) {
        shift(n, in.signed_immediate());
        return;
    }
    // The base moves by the access's size; every other register the row writes is forgotten
    // (with MOV.L @Rm+,Rn and m = n that is the base too, whatever the order).
    const RowOperands& operands = row_operands(in.row);
    for (int o = 0; o < OPERANDS; o++) {
        if (!operands.written[o]) {
            continue;
        }
        const uint32_t k = in.reg(role_of(static_cast<Operand>(o)));
        if (o == entry.base && entry.form == AddressForm::post_increment) {
            shift(k, entry.bytes);
        } else if (o == entry.base && entry.form == AddressForm::pre_decrement) {
            shift(k, -entry.bytes);
        } else {
            values_[k].root = -1;
        }
    }
}

bool EntryValues::access(const PlannedInstruction& in, uint32_t* base, int32_t* offset, int* bytes)
{
    if (!in.legal() || entry_row_of(in.row).form == AddressForm::none) {
        return false;
    }
    const EntryRow& entry = entry_row_of(in.row);
    *base = in.reg(role_of(entry.base));
    *bytes = entry.bytes;
    switch (entry.form) {
    case AddressForm::displacement: *offset = static_cast<int32_t>(in.scaled_displacement()); break;
    case AddressForm::pre_decrement: *offset = -entry.bytes; break;
    default: *offset = 0; break;
    }
    return true;
}

void EntryCheckScan::observe(const PlannedInstruction& in, bool inline_row)
{
    uint32_t base = 0;
    int32_t offset = 0;
    int bytes = 0;
    if (inline_row && EntryValues::access(in, &base, &offset, &bytes) && values_.of(base).root >= 0) {
        const EntryValues::Value value = values_.of(base);
        Range& range = ranges_[value.root];
        const int64_t first = static_cast<int64_t>(value.offset) + offset;
        const int64_t low = range.count == 0 ? first : std::min(range.low, first);
        const int64_t high = range.count == 0 ? first + bytes : std::max(range.high, first + bytes);
        if (high - low <= MAX_ENTRY_SPAN) {
            range = {range.count + 1, low, high};
        }
    }
    values_.after(in);
}

bool EntryCheckScan::choose(int* root, int32_t* low, int32_t* high) const
{
    int best = -1;
    for (int k = 0; k < 16; k++) {
        if (ranges_[k].count >= MIN_ACCESSES_CHECKED_AT_ENTRY && (best < 0 || ranges_[k].count > ranges_[best].count)) {
            best = k;
        }
    }
    if (best < 0) {
        return false;
    }
    *root = best;
    *low = static_cast<int32_t>(ranges_[best].low);
    *high = static_cast<int32_t>(ranges_[best].high);
    return true;
}

void X64Compiler::choose_entry_check(const EntryCheckScan& scan)
{
    entry_root_ = -1;
    if (kind_ == BlockKind::run) {
        scan.choose(&entry_root_, &entry_low_, &entry_high_);
    }
}

// ECX = the root's entry value + low, rebased on the mirror the code runs in, as an access's
// own check does; every address of the range lies in Program RAM when ECX + the span does.
void X64Compiler::open_entry_check()
{
    if (entry_root_ < 0) {
        return;
    }
    const Xbyak::Operand& root = r(static_cast<uint32_t>(entry_root_));
    const auto rebase = static_cast<int32_t>(static_cast<uint32_t>(entry_low_) - program_ram_mirror());
    if (root.isREG()) {
        lea(ecx, ptr[Xbyak::Reg64(root.getIdx()) + rebase]);
    } else {
        mov(ecx, root);
        add(ecx, rebase);
    }
    cmp(ecx, RAM_SIZE - static_cast<uint32_t>(entry_high_ - entry_low_));
    bail_ = jump_forward(When::above);
}

bool X64Compiler::checked_at_entry(const GuestAddress& at, int bytes) const
{
    if (entry_root_ < 0 || at.guest < 0) {
        return false;
    }
    // The address's base must be the register the values speak of.
    const Xbyak::Operand& guest = r(static_cast<uint32_t>(at.guest));
    const bool same_base = guest.isREG() ? guest.getIdx() == at.base.getIdx() : at.base.getIdx() == edi.getIdx();
    const EntryValues::Value value = values_.of(static_cast<uint32_t>(at.guest));
    if (!same_base || value.root != entry_root_) {
        return false;
    }
    const int64_t first = static_cast<int64_t>(value.offset) + at.guest_offset;
    return first >= entry_low_ && first + bytes <= entry_high_;
}

void X64Compiler::note_store(const GuestAddress& at, int bytes, const Xbyak::Reg32& value)
{
    state_.stored = {};
    if (bytes != 4 || !checked_at_entry(at, bytes)) {
        return;
    }
    for (int s = 0; s < cached_count_; s++) {
        if (cache32_[s]->getIdx() == value.getIdx()) {
            const EntryValues::Value base = values_.of(static_cast<uint32_t>(at.guest));
            state_.stored = {cached_guest_[s], base.offset + at.guest_offset};
            return;
        }
    }
}

const Xbyak::Reg32* X64Compiler::stored_value_at(const GuestAddress& at, int bytes) const
{
    const X64StoredValue& stored = state_.stored;
    if (stored.guest < 0 || bytes != 4 || !checked_at_entry(at, bytes)) {
        return nullptr;
    }
    const EntryValues::Value base = values_.of(static_cast<uint32_t>(at.guest));
    return base.offset + at.guest_offset == stored.offset ? cache32_[cache_slot_[stored.guest]] : nullptr;
}

void X64Compiler::forget_stored_value_in(const PlannedInstruction& in)
{
    if (state_.stored.guest < 0 || !in.legal()) {
        return;
    }
    if (writes_register(in, static_cast<uint32_t>(state_.stored.guest))) {
        state_.stored = {};
    }
}

// Nothing has run yet: pc is the block's start, the cached registers were only loaded (or, when
// the block has looped back to its start, those loaded at the entry are stored here), and T is
// in EBP as at every entry. The entry is given back to the chain count (a linked jump took one;
// core_run counts its own entry as chain - left), and the bail site, a jmp rel32 followed by this
// return, is left for core_run to point at the checked block.
void X64Compiler::emit_bail()
{
    if (bail_.end == 0) {
        return;
    }
    count_shortcut(Shortcut::entry_bail);
    land(bail_);
    resume(at_loop_start_);
    if (loops_to_itself_) {
        store_cached_registers();
    }
    const uint32_t site = buffer_offset();
    land(jump_forward(When::always));
    add(r15, 1);
    mov(dword[near_cpu(&translator.chain.bail_site)], site);
    leave_to_core_run();
}

}  // namespace talvo
