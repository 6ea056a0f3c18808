// The x86-64 backend's block translation: the row table built from the instruction list, and
// the walk over a block's instructions.
#include "translator/x64/compiler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cpu/interpreter.h"
#include "cpu/ops.h"
#include "memory/memory_access.h"
#include "translator/code_buffer.h"
#include "translator/translation.h"
#include "translator/x64/emitters.h"
#include "translator/x64/links.h"

namespace talvo {

namespace {

constexpr X64Emitter no_inline = nullptr;

// Per row: its inline emitter, or none, and then the row is a call of its routine.
constexpr X64Emitter row_emitters[INSTRUCTION_COUNT] = {
#define INSTRUCTION(pattern, syntax, handler, flags, x64_emitter) x64_emitter,
#include "cpu/instruction_set.inc"
#undef INSTRUCTION
};

bool has_emitter(int row) { return row_emitters[row] != no_inline; }

// Whether the branch at `at` goes back to `start` when taken: BT, BF, BT/S, BF/S or BRA.
bool branches_back_to(uint32_t opcode, uint32_t at, uint32_t start)
{
    if ((opcode & 0xF900) == 0x8900) {
        return at + 4 + static_cast<uint32_t>(sext8(opcode)) * 2 == start;
    }
    if ((opcode & 0xF000) == 0xA000) {
        return at + 4 + static_cast<uint32_t>(sext12(opcode)) * 2 == start;
    }
    return false;
}

// The compiler every block and the buffer's shared code are translated with, made for the first.
std::optional<X64Compiler> reused_compiler;

X64Compiler& compiler_at_cursor(uint32_t pc, BlockKind kind)
{
    uint8_t* const at = code_buffer.base + code_buffer.cursor;
    if (reused_compiler) {
        reused_compiler->restart(at, code_buffer_room(), pc, kind);
    } else {
        reused_compiler.emplace(at, code_buffer_room(), pc, kind);
    }
    return *reused_compiler;
}

void translate(uint32_t pc, BlockKind kind)
{
    X64Compiler& compiler = compiler_at_cursor(pc, kind);
    code_buffer.cursor += compiler.translate();
    add_block_exits(compiler.exits());
}

void start_buffer()
{
    X64Compiler& shared = compiler_at_cursor(0, BlockKind::run);
    shared.emit_shared_exits();
    emit_shared_accesses(shared);
    code_buffer.cursor += shared.getSize();
}

}  // namespace

X64Compiler::X64Compiler(uint8_t* at, size_t room, uint32_t pc, BlockKind kind)
    : Xbyak::CodeGenerator(room, at),
      X64BlockState(pc, kind, room),
      r_fields_(register_fields().dwords),
      r_word_fields_(register_fields().words)
{
}

// The code array is the caller's memory, so pointing it at the new block is all it takes; the
// lists keep what they have allocated.
void X64Compiler::restart(uint8_t* at, size_t room, uint32_t pc, BlockKind kind)
{
    reset();
    top_ = at;
    maxSize_ = room;
    static_cast<X64BlockState&>(*this) = X64BlockState(pc, kind, room);
    exits_.clear();
    cold_accesses_.clear();
}

// The same operands for every block: built once.
const X64Compiler::RegisterFields& X64Compiler::register_fields()
{
    static const RegisterFields fields = [] {
        RegisterFields built;
        for (uint32_t k = 0; k < 16; k++) {
            const int at = disp(offsetof(CpuContext, r) + 4 * k);
            built.dwords.push_back(Xbyak::util::dword[Xbyak::util::rbx + at]);
            built.words.push_back(Xbyak::util::word[Xbyak::util::rbx + at]);
        }
        return built;
    }();
    return fields;
}

size_t X64Compiler::translate()
{
    open_frame();
    plan_block(has_emitter);
    load_cached_registers_at_entry();
    loop_start_ = getSize();
    open_entry_check();
    for (;;) {
        emit_instruction(read16(pc_));
        if (!open_) {
            break;
        }
        pc_ += 2;
        // Ending early keeps pc exact: the next block starts at this instruction.
        const size_t cold_bytes = cold_accesses_.size() * COLD_PATH_BYTES + (bail_.end != 0 ? BAIL_BYTES : 0);
        if (kind_ == BlockKind::step || room_ - getSize() < BLOCK_INSTRUCTION_ROOM + cold_bytes) {
            exit_relative(0);
            break;
        }
    }
    emit_bail();
    emit_cold_paths();
    if (Xbyak::GetError() != 0) {
        std::fprintf(stderr, "talvo: internal error while emitting host code: %s\n",
                     Xbyak::ConvertErrorToString(Xbyak::GetError()));
        std::abort();
    }
    return getSize();
}

void X64Compiler::emit_instruction(uint32_t opcode)
{
    const int row = instruction_row(opcode);
    if (row < 0) {
        ending_routine(&illegal_opcode, opcode);
        return;
    }
    if (row_emitters[row] != no_inline) {
        row_emitters[row](*this, opcode);
    } else if (instruction_patterns[row].has(ENDS_BLOCK)) {
        ending_routine(row_routine(row), opcode);
    } else {
        call_routine(row_routine(row), opcode);
    }
    values_.after(opcode);
    forget_stored_value_in(opcode);
    cached_values_written_by(opcode);
    for (int32_t& taken : taken_next_) {
        if (taken >= 0) {
            values_.after(static_cast<uint32_t>(taken));
            forget_stored_value_in(static_cast<uint32_t>(taken));
            cached_values_written_by(static_cast<uint32_t>(taken));
            taken = -1;
        }
    }
}

void X64Compiler::plan_block(bool (*has_emitter)(int row))
{
    cache_slot_.fill(-1);
    cached_count_ = 0;
    if (kind_ == BlockKind::step) {
        return;
    }
    RegisterUses uses;
    EntryCheckScan entry_scan;
    const auto look_at = [&](uint32_t opcode) {
        const bool inline_row = has_emitter(instruction_row(opcode));
        uses.count(opcode, inline_row);
        entry_scan.observe(opcode, inline_row);
    };
    uint32_t at = start_pc_;
    bool whole_block_seen = false;
    bool loops = false;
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
        look_at(static_cast<uint32_t>(opcode));
        if (instruction_patterns[row].has(ENDS_BLOCK)) {
            loops = branches_back_to(static_cast<uint32_t>(opcode), at, start_pc_);
            if (instruction_patterns[row].has(DELAY_SLOT) && slot_translatable_at(at + 2)) {
                look_at(static_cast<uint32_t>(opcode_in_storage(at + 2)));
            }
            whole_block_seen = true;
        }
    }
    choose_entry_check(entry_scan);
    choose_cached_registers(uses, whole_block_seen, loops);
}

X64Compiler::ForwardJump X64Compiler::jump_forward(When when)
{
    if (when == When::always) {
        db(0xE9);
    } else {
        db(0x0F);
        db(0x80 | static_cast<uint8_t>(when));
    }
    dd(0);
    return {getSize()};
}

void X64Compiler::land(ForwardJump jump)
{
    const auto distance = static_cast<int32_t>(getSize() - jump.end);
    std::memcpy(const_cast<uint8_t*>(getCode()) + jump.end - 4, &distance, 4);
}

void X64Compiler::add_cold_access(const ColdAccess& access)
{
    routine_may_have_run_ = true;  // out of line, but on the way to every exit after this point
    stored_ = {};
    cold_accesses_.push_back(access);
    cold_accesses_.back().valid = valid_;
}

// Each cold path first loads the cached registers not yet valid where it branches off, so that
// the shared code it calls may store and load them all, as around any call.
void X64Compiler::emit_cold_paths()
{
    for (const ColdAccess& access : cold_accesses_) {
        valid_ = access.valid;
        land(access.entry);
        load_invalid_cached_registers();
        emit_cold_access(*this, access);
        jmp(getCode() + access.resume, T_NEAR);
    }
    cold_accesses_.clear();
    valid_.fill(true);
}

void X64Compiler::translate_slot()
{
    const uint32_t branch_pc = pc_;
    pc_ += 2;
    in_slot_ = true;
    emit_instruction(read16(pc_));
    in_slot_ = false;
    pc_ = branch_pc;
}

int32_t X64Compiler::next_opcode(int ahead) const
{
    if (kind_ == BlockKind::step || in_slot_) {
        return -1;
    }
    return opcode_in_storage(pc_ + 2 * static_cast<uint32_t>(ahead));
}

void X64Compiler::step_to_next()
{
    const int32_t opcode = next_opcode();
    (taken_next_[0] < 0 ? taken_next_[0] : taken_next_[1]) = opcode;
    pc_ += 2;
}

bool X64Compiler::slot_needs_routine(OpHandler routine, uint32_t opcode)
{
    if (slot_translatable_at(pc_ + 2)) {
        return false;
    }
    ending_routine(routine, opcode);
    return true;
}

const Backend x64_backend = {translate, nullptr, link_exits_to, unlink_all_exits, link_bail, start_buffer};

}  // namespace talvo
