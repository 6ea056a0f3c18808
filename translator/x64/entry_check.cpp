// Accesses checked at a block's entry. Compiled code reaches its stack frame through one register
// and registers made from it with a constant (MOV R14,R1; ADD #-44,R1; MOV.L @(56,R1),R2), so
// nearly every access of a block lies a constant away from one register's value where the block
// is entered. The block follows those values while it is translated; one check where the block
// is entered covers the range of all such accesses against inline Program RAM, and they then go
// straight to storage. When that check fails, the block runs nothing: it bails out, uncounted, to
// core_run, which makes a checked block for the same pc (every access checked where it is made)
// and points the bail site at it, so that from then on a failed check enters that block at once.
#include <algorithm>
#include <cstring>
#include <vector>

#include "memory/memory_map.h"
#include "translator/chain.h"
#include "translator/translation.h"
#include "translator/x64/compiler.h"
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
enum class Form : uint8_t { none, at, post_increment, pre_decrement, displacement };

// What a row does to the register an address is made from, read from its syntax.
struct EntryRow {
    Effect effect = Effect::other;
    Form form = Form::none;
    Operand base = N;
    int bytes = 0;
};

int access_size(const char* syntax)
{
    const char* space = std::strchr(syntax, ' ');
    if (space == nullptr || space - syntax < 2 || space[-2] != '.') {
        return 0;
    }
    switch (space[-1]) {
    case 'B': return 1;
    case 'W': return 2;
    case 'L': return 4;
    default: return 0;
    }
}

// One register-based address with a size from the mnemonic. The floating-point moves, whose
// size depends on FPSCR, and the rows with two addresses are left out: they only forget the
// registers they change.
EntryRow entry_row(const char* syntax)
{
    EntryRow row;
    if (std::strcmp(syntax, "MOV Rm,Rn") == 0) {
        row.effect = Effect::copy;
        return row;
    }
    if (std::strcmp(syntax, "ADD #imm,Rn") == 0) {
        row.effect = Effect::add_immediate;
        return row;
    }
    const char* at = std::strchr(syntax, '@');
    row.bytes = access_size(syntax);
    if (row.bytes == 0 || syntax[0] == 'F' || at == nullptr || std::strchr(at + 1, '@') != nullptr) {
        return EntryRow{};
    }
    const auto base_named = [&row](char letter) {
        row.base = letter == 'n' ? N : M;
        return letter == 'n' || letter == 'm';
    };
    bool found = false;
    if (std::strncmp(at, "@(disp,R", 8) == 0) {
        row.form = Form::displacement;
        found = base_named(at[8]) && at[9] == ')';
    } else if (std::strncmp(at, "@-R", 3) == 0) {
        row.form = Form::pre_decrement;
        found = base_named(at[3]);
    } else if (at[1] == 'R') {
        row.form = at[3] == '+' ? Form::post_increment : Form::at;
        found = base_named(at[2]) && (at[3] == '+' || at[3] == ',' || at[3] == '\0');
    }
    return found ? row : EntryRow{};
}

const EntryRow& entry_row_of(int row)
{
    static const std::vector<EntryRow> rows = [] {
        std::vector<EntryRow> all(INSTRUCTION_COUNT);
        for (int r = 0; r < INSTRUCTION_COUNT; r++) {
            all[r] = entry_row(instruction_patterns[r].syntax);
        }
        return all;
    }();
    return rows[row];
}

}  // namespace

EntryValues::EntryValues()
{
    for (int k = 0; k < 16; k++) {
        values_[k] = {static_cast<int8_t>(k), 0};
    }
}

void EntryValues::after(uint32_t opcode)
{
    const int row = instruction_row(opcode);
    if (row < 0) {
        return;
    }
    const EntryRow& entry = entry_row_of(row);
    const uint32_t n = operand_register(row, opcode, N);
    if (entry.effect == Effect::copy) {
        values_[n] = values_[operand_register(row, opcode, M)];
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
        shift(n, static_cast<int32_t>(sext8(opcode)));
        return;
    }
    // The base moves by the access's size; every other register the row writes is forgotten
    // (with MOV.L @Rm+,Rn and m = n that is the base too, whatever the order).
    const RowOperands& operands = row_operands(row);
    for (int o = 0; o < OPERANDS; o++) {
        if (!operands.written[o]) {
            continue;
        }
        const uint32_t k = operand_register(row, opcode, static_cast<Operand>(o));
        if (o == entry.base && entry.form == Form::post_increment) {
            shift(k, entry.bytes);
        } else if (o == entry.base && entry.form == Form::pre_decrement) {
            shift(k, -entry.bytes);
        } else {
            values_[k].root = -1;
        }
    }
}

bool EntryValues::access(uint32_t opcode, uint32_t* base, int32_t* offset, int* bytes)
{
    const int row = instruction_row(opcode);
    if (row < 0 || entry_row_of(row).form == Form::none) {
        return false;
    }
    const EntryRow& entry = entry_row_of(row);
    *base = operand_register(row, opcode, entry.base);
    *bytes = entry.bytes;
    switch (entry.form) {
    case Form::displacement: *offset = static_cast<int32_t>(field_disp4(opcode)) * entry.bytes; break;
    case Form::pre_decrement: *offset = -entry.bytes; break;
    default: *offset = 0; break;
    }
    return true;
}

void EntryCheckScan::observe(uint32_t opcode, bool inline_row)
{
    uint32_t base = 0;
    int32_t offset = 0;
    int bytes = 0;
    if (inline_row && EntryValues::access(opcode, &base, &offset, &bytes) && values_.of(base).root >= 0) {
        const EntryValues::Value value = values_.of(base);
        Range& range = ranges_[value.root];
        const int64_t first = static_cast<int64_t>(value.offset) + offset;
        const int64_t low = range.count == 0 ? first : std::min(range.low, first);
        const int64_t high = range.count == 0 ? first + bytes : std::max(range.high, first + bytes);
        if (high - low <= MAX_ENTRY_SPAN) {
            range = {range.count + 1, low, high};
        }
    }
    values_.after(opcode);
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

void X64Compiler::forget_stored_value_in(uint32_t opcode)
{
    const int row = instruction_row(opcode);
    if (state_.stored.guest < 0 || row < 0) {
        return;
    }
    const RowOperands& operands = row_operands(row);
    for (int o = 0; o < OPERANDS; o++) {
        if (operands.written[o] && operand_register(row, opcode, static_cast<Operand>(o)) == static_cast<uint32_t>(state_.stored.guest)) {
            state_.stored = {};
            return;
        }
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
    mov(dword[near_cpu(&chain_state.bail_site)], site);
    leave_to_core_run();
}

}  // namespace talvo
