// The register cache: the guest registers a block uses most live in R8D-R12D, R14D and R15D
// from the block's first instruction to its exits. They are loaded where the block's body starts
// (a linked exit enters there too), stored back before every exit and every call out (those the
// block's inline code may have changed), and loaded again after a call, which may have changed
// them (a routine) or clobbered the host registers.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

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

// The guest register an operand names, from the row's fixed bits: Rn is in bits 8-11, or in bits
// 4-7 where bits 8-11 are fixed (MOV.B R0,@(disp,Rn)); Rm is in bits 4-7, or in bits 8-11 where
// bits 4-7 are fixed (LDS Rm,PR and the like).
uint32_t register_of(const InstructionPattern& row, uint32_t opcode, char letter)
{
    const bool moved = letter == 'n' ? (row.mask & 0x0F00) == 0x0F00 : (row.mask & 0x00F0) == 0x00F0;
    const bool high = (letter == 'n') != moved;
    return high ? field_n(opcode) : field_m(opcode);
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Whether the row changes the general register `name` ("Rn", "Rm", "R0"): by a post-increment or
// a pre-decrement, or as its destination, the last operand, except in the rows whose last
// operand is only read (compares, tests, DIV0S, the multiplies, BRAF and BSRF).
bool writes_register(const char* syntax, const char* name)
{
    const std::string post_increment = std::string("@") + name + "+";
    const std::string pre_decrement = std::string("@-") + name;
    if (std::strstr(syntax, post_increment.c_str()) != nullptr ||
        std::strstr(syntax, pre_decrement.c_str()) != nullptr) {
        return true;
    }
    for (const char* reads_only : {"CMP/", "TST", "DIV0S", "MUL", "DMUL", "BRAF", "BSRF"}) {
        if (starts_with(syntax, reads_only)) {
            return false;
        }
    }
    const char* comma = std::strrchr(syntax, ',');
    const char* space = std::strchr(syntax, ' ');
    const char* last = comma != nullptr ? comma + 1 : (space != nullptr ? space + 1 : "");
    return std::strcmp(last, name) == 0;
}

// The instructions a block starting at pc is made of: up to its first row that ends a block, and
// that row's delay slot. A block cut short for room only caches registers it did not need.
struct RegisterUses {
    std::array<int, 16> inline_uses{};
    std::array<bool, 16> written{};  // by inline code; a routine's writes reach CpuContext itself
    int calls = 0;
};

// What a row's syntax says of its general register operands, read once for every row.
enum Operand { N, M, R0, OPERANDS };
constexpr const char* operand_names[OPERANDS] = {"Rn", "Rm", "R0"};

struct RowOperands {
    bool named[OPERANDS];
    bool written[OPERANDS];
};

const RowOperands& row_operands(int row)
{
    static const std::vector<RowOperands> rows = [] {
        std::vector<RowOperands> all(INSTRUCTION_COUNT);
        for (int r = 0; r < INSTRUCTION_COUNT; r++) {
            for (int o = 0; o < OPERANDS; o++) {
                all[r].named[o] = names_register(instruction_patterns[r].syntax, operand_names[o]);
                all[r].written[o] =
                    all[r].named[o] && writes_register(instruction_patterns[r].syntax, operand_names[o]);
            }
        }
        return all;
    }();
    return rows[row];
}

void count_instruction(uint32_t opcode, bool has_emitter, RegisterUses& uses)
{
    const int row = instruction_row(opcode);
    if (!has_emitter) {
        uses.calls++;
        return;
    }
    const InstructionPattern& pattern = instruction_patterns[row];
    const RowOperands& operands = row_operands(row);
    const uint32_t registers[OPERANDS] = {register_of(pattern, opcode, 'n'), register_of(pattern, opcode, 'm'), 0};
    for (int o = 0; o < OPERANDS; o++) {
        if (operands.named[o]) {
            uses.inline_uses[registers[o]]++;
            uses.written[registers[o]] = uses.written[registers[o]] || operands.written[o];
        }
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
    bool whole_block_seen = false;
    for (int count = 0; count < MAX_SCANNED_INSTRUCTIONS && !whole_block_seen; count++, at += 2) {
        const int32_t opcode = opcode_in_storage(at);
        if (opcode < 0) {
            break;  // code outside storage: what the block does there is not known here
        }
        const int row = instruction_row(static_cast<uint32_t>(opcode));
        if (row < 0) {
            whole_block_seen = true;  // the block ends there, on the routine that reports it
            break;
        }
        count_instruction(static_cast<uint32_t>(opcode), has_emitter(row), uses);
        if (instruction_patterns[row].has(ENDS_BLOCK)) {
            if (instruction_patterns[row].has(DELAY_SLOT) && slot_translatable_at(at + 2)) {
                const auto slot = static_cast<uint32_t>(opcode_in_storage(at + 2));
                count_instruction(slot, has_emitter(instruction_row(slot)), uses);
            }
            whole_block_seen = true;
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
        // A register only read keeps its CpuContext field current: it is never stored. Past the
        // instructions looked at, any register may be written.
        cached_written_[cached_count_] = uses.written[k] || !whole_block_seen;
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
        if (cached_written_[s]) {
            mov(r_fields_[cached_guest_[s]], *cache32_[s]);
        }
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
