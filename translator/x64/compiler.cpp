// The x86-64 backend's block translation: the row table built from the instruction list, and
// the walk over a block's instructions.
#include "translator/x64/compiler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cpu/interpreter.h"
#include "cpu/ops.h"
#include "memory/memory_access.h"
#include "translator/translation.h"
#include "translator/x64/emitters.h"
#include "translator/translator_object.h"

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

// Whether the branch at `at` goes back to `start` when taken: a branch to a displacement, not a
// call (whose return comes back after it).
bool branches_back_to(uint32_t opcode, uint32_t at, uint32_t start)
{
    const InstructionPattern& branch = instruction_patterns[instruction_row(opcode)];
    if (branch.has(WRITES_PR)) {
        return false;
    }
    if (branch.has(TARGET_DISP8)) {
        return at + 4 + static_cast<uint32_t>(sext8(opcode)) * 2 == start;
    }
    if (branch.has(TARGET_DISP12)) {
        return at + 4 + static_cast<uint32_t>(sext12(opcode)) * 2 == start;
    }
    return false;
}

X64Compiler& compiler_at_cursor(X64BufferRecord& buffer, uint32_t pc, BlockKind kind)
{
    std::optional<X64Compiler>& compiler = buffer.compiler;
    if (!compiler || !compiler->writes_into_code_buffer()) {
        compiler.emplace(buffer.code);
    }
    compiler->restart(pc, kind);
    return *compiler;
}

}  // namespace

void x64_translate(X64BufferRecord& buffer, BlockRecord& record)
{
    X64Compiler& compiler = compiler_at_cursor(buffer, record.pc, record.kind);
    translator.code.cursor += compiler.translate();
    record.guest_bytes = compiler.guest_bytes();
    record.exits = compiler.exits();
}

// The buffer's first bytes: the code every block shares. What was known of the last buffer's
// code goes; the compiler stays while the buffer is where it was.
void x64_start_buffer(X64BufferRecord& buffer)
{
    buffer.code = X64BufferCode{};
    X64Compiler& shared = compiler_at_cursor(buffer, 0, BlockKind::run);
    const size_t start = translator.code.cursor;
    shared.emit_shared_exits();
    emit_shared_accesses(shared);
    translator.code.cursor += shared.getSize() - start;
}

X64Compiler::X64Compiler(X64BufferCode& shared)
    : Xbyak::CodeGenerator(translator.code.size, translator.code.base),
      X64BlockState(0, BlockKind::run, 0, translator.code.size),
      r_fields_(register_fields().dwords),
      r_word_fields_(register_fields().words),
      shared_(shared)
{
}

bool X64Compiler::writes_into_code_buffer() const
{
    return getCode() == translator.code.base && code_end_ == translator.code.size;
}

// The code array is the CodeBuffer itself, so moving the compiler's size to the cursor is all it
// takes; the lists keep what they have allocated.
void X64Compiler::restart(uint32_t pc, BlockKind kind)
{
    reset();
    setSize(translator.code.cursor);
    static_cast<X64BlockState&>(*this) = X64BlockState(pc, kind, translator.code.cursor, translator.code.size);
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
    at_loop_start_ = state_;
    open_entry_check();
    for (;;) {
        instruction_open_ = true;
        slot_translated_ = false;
        emit_instruction(read16(pc_));
        instruction_open_ = false;
        slot_translated_ = false;
        if (!open_) {
            break;
        }
        pc_ += 2;
        // Ending early keeps pc exact: the next block starts at this instruction.
        const size_t cold_bytes = cold_accesses_.size() * COLD_PATH_BYTES + (bail_.end != 0 ? BAIL_BYTES : 0);
        if (kind_ == BlockKind::step || code_end_ - getSize() < BLOCK_INSTRUCTION_ROOM + cold_bytes ||
            block_ends_before(pc_, instructions_so_far())) {
            if (kind_ == BlockKind::run) {
                count_shortcut(Shortcut::cut_exit);
            }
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
    return getSize() - code_start_;
}

void X64Compiler::emit_instruction(uint32_t opcode)
{
    guest_bytes_ = std::max(guest_bytes_, pc_ + 2 - start_pc_);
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
    // pc() is on the last instruction taken with this one, or on the delay slot just translated.
    guest_bytes_ = std::max(guest_bytes_, pc_ + 2 - start_pc_);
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
        // A breakpoint ends the block here. The length cap that tests set does not (no count is
        // passed): a block it cuts is planned past the cut, as one cut for want of room is, so that
        // the cut exit meets what the plan assumed of the instructions after it.
        if (at != start_pc_ && block_ends_before(at, 0)) {
            whole_block_seen = true;
            break;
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

// The cold path may call a routine, and it goes back to the way it left: from here on, both ways
// lead to every exit.
void X64Compiler::add_cold_access(const ColdAccess& access)
{
    state_.routine_may_have_run = true;
    state_.stored = {};
    cold_accesses_.push_back(access);
    cold_accesses_.back().state = state_;
}

// Each cold path starts in the state where it branches off and first loads the cached registers
// not yet valid there, so that the shared code it calls may store and load them all, as around
// any call. It goes back to the way it left, which then expects that state.
void X64Compiler::emit_cold_paths()
{
    for (const ColdAccess& access : cold_accesses_) {
        resume(access.state);
        land(access.entry);
        load_invalid_cached_registers();
        emit_cold_access(*this, access);
        bring_state_to(access.state);
        check_code_state(state_.serves(access.state), "the return of a cold path");
        jmp(getCode() + access.resume, T_NEAR);
    }
    cold_accesses_.clear();
}

void X64Compiler::translate_slot()
{
    count_shortcut(Shortcut::slot_in_block);
    const uint32_t branch_pc = pc_;
    pc_ += 2;
    in_slot_ = true;
    emit_instruction(read16(pc_));
    in_slot_ = false;
    slot_translated_ = true;
    pc_ = branch_pc;
}

int32_t X64Compiler::next_opcode(int ahead) const
{
    if (kind_ == BlockKind::step || in_slot_) {
        return -1;
    }
    // Never past where the block is cut.
    for (int k = 1; k <= ahead; k++) {
        if (block_ends_before(pc_ + 2 * static_cast<uint32_t>(k), instructions_so_far() + static_cast<uint32_t>(k))) {
            return -1;
        }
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

}  // namespace talvo
