// The register cache: the guest registers a block uses most live in R8D-R12D and R14D from the
// block's first instruction to its exits. They are loaded where the block's body starts (a
// linked exit enters there too), stored back before every exit and every call out, and loaded
// again after a call, which may have changed them (a routine) or clobbered the host registers.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "translator/translation.h"
#include "translator/x64/compiler.h"

namespace talvo {

namespace {

// Whether the syntax names the general register `name` ("Rn", "Rm", "R0") as an operand of its
// own, not as the tail of FRn, DRn or Rn_BANK.
bool names_register(const char* syntax, const char* name)
{
    for (const char* at = std::strstr(syntax, name); at != nullptr; at = std::strstr(at + 1, name)) {
        const bool letter_before = at != syntax && std::isalpha(static_cast<unsigned char>(at[-1]));
        const bool bank_after = at[2] == '_';
        if (!letter_before && !bank_after) {
            return true;
        }
    }
    return false;
}

// The instructions a block starting at pc is made of: up to its first row that ends a block, and
// that row's delay slot. A block cut short for room only caches registers it did not need.
struct RegisterUses {
    std::array<int, 16> inline_uses{};
    int calls = 0;
};

void count_instruction(uint32_t opcode, bool has_emitter, RegisterUses& uses)
{
    const int row = instruction_row(opcode);
    const char* syntax = instruction_patterns[row].syntax;
    if (!has_emitter) {
        uses.calls++;
        return;
    }
    if (names_register(syntax, "Rn")) {
        uses.inline_uses[field_n(opcode)]++;
    }
    if (names_register(syntax, "Rm")) {
        uses.inline_uses[field_m(opcode)]++;
    }
    if (names_register(syntax, "R0")) {
        uses.inline_uses[0]++;
    }
}

}  // namespace

void X64Compiler::choose_cached_registers(bool (*has_emitter)(int row))
{
    cache_slot_.fill(-1);
    cached_count_ = 0;
    if (kind_ == BlockKind::step) {
        return;
    }
    RegisterUses uses;
    uint32_t at = start_pc_;
    for (int count = 0; count < MAX_SCANNED_INSTRUCTIONS; count++, at += 2) {
        const int32_t opcode = opcode_in_storage(at);
        const int row = opcode < 0 ? -1 : instruction_row(static_cast<uint32_t>(opcode));
        if (row < 0) {
            break;
        }
        count_instruction(static_cast<uint32_t>(opcode), has_emitter(row), uses);
        if (instruction_patterns[row].has(ENDS_BLOCK)) {
            if (instruction_patterns[row].has(DELAY_SLOT) && slot_translatable_at(at + 2)) {
                const auto slot = static_cast<uint32_t>(opcode_in_storage(at + 2));
                count_instruction(slot, has_emitter(instruction_row(slot)), uses);
            }
            break;
        }
    }
    // A cached register costs a load at the start, a store at each exit taken and a store and a
    // load around each call; it pays where the block's own uses outnumber those.
    std::array<int, 16> order{};
    for (int k = 0; k < 16; k++) {
        order[k] = k;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return uses.inline_uses[a] > uses.inline_uses[b]; });
    for (int k : order) {
        if (cached_count_ == CACHE_SLOTS || uses.inline_uses[k] < MIN_USES_TO_CACHE + 2 * uses.calls) {
            break;
        }
        cache_slot_[k] = static_cast<int8_t>(cached_count_);
        cached_guest_[cached_count_++] = static_cast<uint8_t>(k);
    }
    count_registers_cached(cached_count_);
}

void X64Compiler::load_cached_registers()
{
    for (int s = 0; s < cached_count_; s++) {
        mov(*cache32_[s], r_fields_[cached_guest_[s]]);
    }
}

void X64Compiler::store_cached_registers()
{
    for (int s = 0; s < cached_count_; s++) {
        mov(r_fields_[cached_guest_[s]], *cache32_[s]);
    }
}

// T in EBP: the compare-and-branch pairs of compiled code, the carries of ADDC and ROTCL chains
// and the DIV1 loops read and write T at nearly every instruction; in EBP that is one register
// operation each, where SR in memory costs a read-modify-write and a store-forwarding delay.

void X64Compiler::t_set()
{
    t_ = {true, false};
}

void X64Compiler::t_set_from_carry()
{
    t_set();
    t_in_cf_at_ = getSize();
}

void X64Compiler::set_t_to(bool value)
{
    mov(ebp, value ? 1 : 0);
    t_ = {true, false};
}

void X64Compiler::t_into_cf()
{
    if (getSize() == t_in_cf_at_) {
        return;
    }
    if (t_.in_ebp) {
        bt(ebp, 0);
    } else {
        bt(sr(), 0);
    }
}

void X64Compiler::test_t()
{
    if (t_.in_ebp) {
        test(ebp, ebp);
    } else {
        test(sr_byte(), SR_T);
    }
}

void X64Compiler::t_into(const Xbyak::Operand& to)
{
    if (t_.in_ebp) {
        mov(to, ebp);
        return;
    }
    mov(eax, sr());
    and_(eax, SR_T);
    mov(to, eax);
}

void X64Compiler::store_t()
{
    if (!t_.sr_current) {
        and_(sr(), ~SR_T);
        or_(sr(), ebp);
        t_.sr_current = true;
    }
}

void X64Compiler::load_t()
{
    if (!t_.in_ebp) {
        mov(ebp, sr());
        and_(ebp, SR_T);
        t_.in_ebp = true;
    }
}

void X64Compiler::rejoin_t(TState expected)
{
    if (expected.in_ebp) {
        load_t();
    }
    t_ = expected;
}

}  // namespace talvo
