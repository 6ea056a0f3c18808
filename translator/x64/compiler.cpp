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
#include "memory/memory_map.h"
#include "translator/block_cache.h"
#include "translator/division_run.h"
#include "translator/translation.h"
#include "translator/x64/emitters.h"
#include "translator/x64/row_operands.h"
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

constexpr int DIV0U = row_with_syntax("DIV0U");

// Instructions whose inline code (unfused) only moves and extends through EAX, leaving the host's
// flags and every other scratch register alone: register moves and extensions, immediates, and
// literals in Program RAM (x64/memory.cpp loads those straight from its storage).
bool leaves_flags(const PlannedInstruction& in)
{
    static constexpr int rows[] = {row_with_syntax("MOV Rm,Rn"),    row_with_syntax("MOV #imm,Rn"),
                                   row_with_syntax("EXTU.B Rm,Rn"), row_with_syntax("EXTU.W Rm,Rn"),
                                   row_with_syntax("EXTS.B Rm,Rn"), row_with_syntax("EXTS.W Rm,Rn")};
    constexpr int WORD_LITERAL = row_with_syntax("MOV.W @(disp,PC),Rn");
    constexpr int LONG_LITERAL = row_with_syntax("MOV.L @(disp,PC),Rn");
    if (in.fused != 0) {
        return false;
    }
    if (in.row == WORD_LITERAL || in.row == LONG_LITERAL) {
        const uint32_t offset = (in.literal_address() & 0x1FFFFFFF) - PROGRAM_RAM_FIRST;
        return offset <= RAM_SIZE - static_cast<uint32_t>(in.pattern().access_bytes());
    }
    return std::find(std::begin(rows), std::end(rows), in.row) != std::end(rows);
}

// Whether the branch goes back to `start` when taken: a branch to a displacement, not a call
// (whose return comes back after it).
bool branches_back_to(const PlannedInstruction& branch, uint32_t start)
{
    const bool to_displacement = branch.has(TARGET_DISP8) || branch.has(TARGET_DISP12);
    return to_displacement && !branch.has(WRITES_PR) && branch.branch_target() == start;
}

X64Compiler& compiler_at_cursor(X64BufferRecord& buffer, uint32_t pc, BlockKind kind, bool region = false,
                                int32_t heat_slot = -1)
{
    std::optional<X64Compiler>& compiler = buffer.compiler;
    if (!compiler || !compiler->writes_into_code_buffer()) {
        compiler.emplace(buffer.code);
    }
    compiler->restart(pc, kind, region, heat_slot);
    return *compiler;
}

}  // namespace

void x64_translate(X64BufferRecord& buffer, BlockRecord& record)
{
    const int32_t heat_slot = record.heat_slot == NO_HEAT_SLOT ? -1 : static_cast<int32_t>(record.heat_slot);
    X64Compiler& compiler = compiler_at_cursor(buffer, record.pc, record.kind, record.region, heat_slot);
    translator.code.cursor += compiler.translate();
    record.guest_bytes = compiler.guest_bytes();
    const std::vector<GuestRange>& ranges = compiler.guest_ranges();
    record.more_ranges.assign(ranges.begin() + (ranges.empty() ? 0 : 1), ranges.end());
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
      context_fields_(register_fields().context),
      fp_slots_(register_fields().fp_slots),
      shared_(shared)
{
}

bool X64Compiler::writes_into_code_buffer() const
{
    return getCode() == translator.code.base && code_end_ == translator.code.size;
}

// The code array is the CodeBuffer itself, so moving the compiler's size to the cursor is all it
// takes; the lists keep what they have allocated. No emitter uses Xbyak's labels (jump_forward and
// land instead), so their manager, whose reset allocates, is left as it is.
void X64Compiler::restart(uint32_t pc, BlockKind kind, bool region, int32_t heat_slot)
{
    Xbyak::ClearError();
    setSize(translator.code.cursor);
    static_cast<X64BlockState&>(*this) = X64BlockState(pc, kind, translator.code.cursor, translator.code.size);
    region_ = region && kind == BlockKind::run;
    heat_slot_ = kind == BlockKind::run && !region ? heat_slot : -1;
    exits_.clear();
    cold_paths_.clear();
    region_blocks_.clear();
    side_entries_.clear();
    ranges_.clear();
    region_leaves_.clear();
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
        static_assert(sizeof(CpuContext) % 4 == 0, "CpuContext is made of long words");
        for (size_t offset = 0; offset < sizeof(CpuContext); offset += 4) {
            built.context.push_back(Xbyak::util::dword[Xbyak::util::rbx + disp(offset)]);
        }
        for (uint32_t n = 0; n < 16; n++) {
            const int at = disp(offsetof(CpuContext, fp) + 4 * n);
            built.fp_slots[0].push_back(Xbyak::util::dword[Xbyak::util::rbx + Xbyak::util::rax + at]);
            built.fp_slots[1].push_back(Xbyak::util::dword[Xbyak::util::rbx + Xbyak::util::rdx + at]);
        }
        return built;
    }();
    return fields;
}

// The plan says where the block is cut; the buffer's room may cut it sooner. Ending early keeps
// pc exact: the next block starts at the instruction not translated.
size_t X64Compiler::translate()
{
    plan_.start(start_pc_, kind_);
    if (!counts_entries()) {
        heat_slot_ = -1;
    }
    open_frame();
    if (!region_ || !plan_region(has_emitter)) {
        region_ = false;
        plan_block(has_emitter);
    }
    open_heat_count();
    load_cached_registers_at_entry();
    loop_start_ = getSize();
    at_loop_start_ = state_;
    open_entry_check();
    // A block is translated where the one before goes on into it or, first in a side trace, where
    // a jump into it was made; a block neither reaches is left out, with the rest of its trace.
    const size_t blocks = region_ ? region_blocks_.size() : 1;
    for (region_block_ = 0; region_block_ < blocks; region_block_++) {
        if (region_block_ > 0) {
            RegionBlock& block = region_blocks_[region_block_];
            if (block.side_start ? !enter_side_trace() : !edge_) {
                edge_ = false;
                continue;
            }
            segment_start_ = block.start;
            plan_.start(segment_start_, kind_);
            guest_bytes_ = 0;
            block.translated = true;
            if (block.join_target) {
                open_join_target(block);
            }
        }
        edge_ = false;
        emit_block_body();
        ranges_.push_back({segment_start_, guest_bytes_});
    }
    check_code_state(side_entries_.empty(), "a jump into a side trace left out");
    emit_bail();
    emit_region_leaves();
    emit_cold_paths();
    if (Xbyak::GetError() != 0) {
        std::fprintf(stderr, "talvo: internal error while emitting host code: %s\n",
                     Xbyak::ConvertErrorToString(Xbyak::GetError()));
        std::abort();
    }
    return getSize() - code_start_;
}

// Code read only as it is translated (outside storage, or past the look-ahead) is never made
// again as a region: reading it again might report again. A loop's hot code always holds a branch
// back: only blocks that end in one count (the count costs an access at every entry), but for
// the threshold of 1 that tests set, at which every block starts a region.
bool X64Compiler::counts_entries() const
{
    const Terminal& terminal = plan_.terminal();
    if (terminal.kind == TerminalKind::open) {
        return false;
    }
    const bool goes_on = terminal.kind != TerminalKind::indirect && terminal.kind != TerminalKind::ending_routine;
    return translator.settings().region_threshold == 1 || goes_on;
}

size_t X64Compiler::cold_bytes() const
{
    return cold_paths_.size() * COLD_PATH_BYTES + (bail_.end != 0 ? BAIL_BYTES : 0) +
           region_leaves_.size() * REGION_LEAVE_BYTES + side_entries_.size() * 2 * BLOCK_INSTRUCTION_ROOM;
}

void X64Compiler::emit_block_body()
{
    for (size_t k = 0;;) {
        instruction_open_ = true;
        slot_translated_ = false;
        k += emit_instruction(k);
        instruction_open_ = false;
        slot_translated_ = false;
        if (!open_ || edge_) {
            return;
        }
        if (code_end_ - getSize() < BLOCK_INSTRUCTION_ROOM + cold_bytes() || plan_.at(k) == nullptr) {
            pc_ = segment_start_ + 2 * static_cast<uint32_t>(k);
            if (continues_at(pc_)) {
                edge_to(pc_);
                return;
            }
            if (jump_inside_region(pc_)) {
                return;
            }
            if (kind_ == BlockKind::run) {
                count_shortcut(Shortcut::cut_exit);
            }
            exit_to(pc_);  // the plan's cut, or one for want of room
            return;
        }
    }
}

// An inline row's emitter, else a call of its routine (which moves pc itself). The instructions a
// shortcut takes with this one are passed over first: the code of the group runs with pc on its
// last instruction, where a report of the group's access belongs.
size_t X64Compiler::emit_instruction(size_t k)
{
    // The plan is read on first (the first instruction may lie outside storage, read only now;
    // a branch's slot settles the terminal; a fusion looks ahead): that may move the planned
    // instructions, so `in` is taken after it.
    const PlannedInstruction& first = *plan_.at(k);
    const X64Emitter emitter = first.legal() ? row_emitters[first.row] : no_inline;
    if (first.has(DELAY_SLOT)) {
        plan_.peek(k + 1);
    }
    const uint8_t fused = emitter != no_inline && !plan_.planned(k).slot ? fusion_at(k) : 0;
    PlannedInstruction& in = plan_.mutable_at(k);
    in.fused = fused;
    if (!keeps_q(k, emitter != no_inline)) {
        settle_q();
    }
    current_ = k;
    pc_ = in.address;
    guest_bytes_ = std::max(guest_bytes_, pc_ + 2 - segment_start_);
    if (!in.legal()) {
        ending_routine(&illegal_opcode, in.opcode);
        return 1;
    }
    if (in.has(ENDS_BLOCK) && (emitter == no_inline || plan_.terminal().kind == TerminalKind::ending_routine)) {
        ending_routine(row_routine(in.row), in.opcode);
    } else if (emitter != no_inline) {
        pc_ += 2u * in.fused;
        state_.pc_lag += 2 * in.fused;
        const size_t before = getSize();
        emitter(*this, in);
        if (leaves_flags(in)) {
            // What the flags and DL held before still holds after.
            for (size_t* at : {&state_.t_in_flags_at, &state_.t_in_cf_at, &state_.q_in_cf_at, &state_.q_in_dl_at}) {
                if (*at == before) {
                    *at = getSize();
                }
            }
        }
        if (in.has(ENDS_BLOCK)) {
            emit_terminal(in);
        } else {
            next();
        }
    } else {
        call_routine(row_routine(in.row), in.opcode);
    }
    // pc() is on the last instruction taken with this one, or on the delay slot just translated.
    guest_bytes_ = std::max(guest_bytes_, pc_ + 2 - segment_start_);
    const size_t taken = 1u + in.fused;
    for (size_t j = k; j < k + taken; j++) {
        const PlannedInstruction& done = plan_.planned(j);
        values_.after(done);
        forget_stored_value_in(done);
        cached_values_written_by(done);
        if (done.legal() && done.has(WRITES_SR) && done.row != DIV0U) {
            state_.q_m_clear = false;  // only DIV0U's emitter knows what it wrote
        }
    }
    return taken;
}

// DIV1 takes Q where the DIV1 before left it; ROTCL moves it from T into its register. Anything
// else in line keeps it where it is unless it reads or writes SR or writes what holds it; a
// branch too (its exits write Q to SR, its region edges keep it as it is).
bool X64Compiler::keeps_q(size_t k, bool inline_row) const
{
    constexpr int DIV1 = row_with_syntax("DIV1 Rm,Rn");
    constexpr int ROTCL = row_with_syntax("ROTCL Rn");
    const int8_t q = state_.q;
    const PlannedInstruction& first = plan_.planned(k);
    if (q == X64CodeState::Q_IN_SR) {
        return true;
    }
    if (!inline_row || !first.legal() ||
        (first.has(ENDS_BLOCK) && plan_.terminal().kind == TerminalKind::ending_routine)) {
        return false;
    }
    if (first.row == DIV1 && first.fused == 0) {
        return true;
    }
    if ((first.row == DIV1 || first.row == ROTCL) && first.fused != 0) {
        return true;  // a division run takes Q where it is (x64/integer.cpp)
    }
    for (size_t j = k; j <= k + first.fused; j++) {
        const PlannedInstruction& in = plan_.planned(j);
        if ((in.effects & (READS_SR | WRITES_SR)) != 0) {
            return false;
        }
        if (q == X64CodeState::Q_FROM_T) {
            if (in.has(WRITES_T) && !(in.row == ROTCL && first.fused == 0)) {
                return false;
            }
            continue;
        }
        for (Role role : {Role::n, Role::m, Role::r0}) {
            if (in.pattern().writes(role) && in.reg(role) == static_cast<uint32_t>(q)) {
                return false;
            }
        }
    }
    return true;
}

bool X64Compiler::next_is_div1(uint32_t m, uint32_t n)
{
    constexpr int DIV1 = row_with_syntax("DIV1 Rm,Rn");
    const PlannedInstruction* next = plan_.peek(current_ + 1);
    return next != nullptr && next->legal() && !next->slot && next->row == DIV1 && next->m == m && next->n == n;
}

bool X64Compiler::set_by_immediate(uint32_t k, int32_t* value) const
{
    constexpr int MOV_IMMEDIATE = row_with_syntax("MOV #imm,Rn");
    for (size_t j = current_; j-- > 0;) {
        const PlannedInstruction& in = plan_.planned(j);
        // A routine may change any register; so may a bank switch.
        if (!in.legal() || !has_emitter(in.row) || in.has(WRITES_SR)) {
            return false;
        }
        if (in.row == MOV_IMMEDIATE && in.n == k) {
            *value = in.signed_immediate();
            return true;
        }
        if (writes_register(in, k)) {
            return false;
        }
    }
    return false;
}

// MOV Rm,Rn; ADD #imm,Rn; MOV.L @(disp,Rn),Rn (frame_load), else MOV Rm,Rn; ADD #imm,Rn with
// both registers cached (address_lea), within the block and not in a step block.
uint8_t X64Compiler::fusion_at(size_t k)
{
    constexpr int COPY = row_with_syntax("MOV Rm,Rn");
    constexpr int ADD_IMMEDIATE = row_with_syntax("ADD #imm,Rn");
    constexpr int LOAD = row_with_syntax("MOV.L @(disp,Rm),Rn");
    constexpr int ROTCL = row_with_syntax("ROTCL Rn");
    constexpr int DIV1 = row_with_syntax("DIV1 Rm,Rn");
    // Looking ahead may move the planned instructions: their fields are copied first.
    const int row = plan_.planned(k).row;
    const uint32_t n = plan_.planned(k).n;
    const uint32_t m = plan_.planned(k).m;
    if (kind_ == BlockKind::step) {
        return 0;
    }
    if (row != COPY) {
        // Every run of division steps starts with one of them.
        return row == ROTCL || row == DIV1 ? division_run_at(k) : 0;
    }
    const PlannedInstruction* add = plan_.peek(k + 1);
    if (add == nullptr || add->row != ADD_IMMEDIATE || add->n != n) {
        return 0;
    }
    const PlannedInstruction* load = plan_.peek(k + 2);
    if (load != nullptr && load->row == LOAD && load->n == n && load->m == n) {
        return 2;
    }
    return r(m).isREG() && r(n).isREG() ? 1 : 0;
}

// The run is as long as the instructions keep to the same registers. Pairs long enough go to the
// routine; anything else is translated instruction by instruction, where DIV1 keeps Q out of SR
// from step to step (x64_div1).
uint8_t X64Compiler::division_run_at(size_t k)
{
    constexpr int ROTCL = row_with_syntax("ROTCL Rn");
    constexpr int DIV1 = row_with_syntax("DIV1 Rm,Rn");
    DivisionRun run;
    bool rotcl_seen = false;
    bool div1_seen = false;
    int pairs_length = 0;  // of the run's start that is pairs over distinct registers
    int alternating_length = 0;  // of its start where DIV1 and ROTCL take turns, either first
    for (; run.length < DivisionRun::MAX_LENGTH; run.length++) {
        const PlannedInstruction* in = run.length == 0 ? &plan_.planned(k) : plan_.peek(k + run.length);
        if (in == nullptr || in->slot) {
            break;
        }
        const uint8_t n = in->n;
        const uint8_t m = in->m;
        if (in->row == ROTCL && (!rotcl_seen || run.x == n)) {
            rotcl_seen = true;
            run.x = n;
            run.rotcl_at |= uint64_t{1} << run.length;
        } else if (in->row == DIV1 && (!div1_seen || (run.n == n && run.m == m))) {
            div1_seen = true;
            run.n = n;
            run.m = m;
        } else {
            break;
        }
        DivisionRun so_far = run;
        so_far.length = static_cast<uint8_t>(run.length + 1);
        if (is_division_pairs(so_far)) {
            pairs_length = so_far.length;
        }
        const bool turns = run.length == 0 || ((run.rotcl_at >> run.length) & 1) != ((run.rotcl_at >> (run.length - 1)) & 1);
        if (turns && alternating_length == run.length) {
            alternating_length = so_far.length;
        }
    }
    if (pairs_length >= SHORTEST_DIVISION_CALL) {
        return static_cast<uint8_t>(pairs_length - 1);
    }
    // Other runs in line (x64/integer.cpp) where DIV1 and ROTCL take turns over three registers,
    // Rx in a host register: the compiler's own routines' runs between their other instructions.
    const bool three = run.x != run.m && run.x != run.n && run.m != run.n;
    return alternating_length >= SHORTEST_INLINE_DIVISION_RUN && three && r(run.x).isREG()
               ? static_cast<uint8_t>(alternating_length - 1)
               : 0;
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
    bool loops = false;
    // What the plan looked at: to a breakpoint, an illegal opcode (the routine that reports it is
    // not looked at) or the first row that ends a block and its slot. The length cap that tests
    // set does not stop it: a block it cuts is planned past the cut, as one cut for want of room
    // is, so that the cut exit meets what the plan assumed of the instructions after it.
    for (const PlannedInstruction& in : plan_.looked_at()) {
        if (!in.legal()) {
            break;
        }
        const bool inline_row = has_emitter(in.row);
        uses.count(in, inline_row);
        entry_scan.observe(in, inline_row);
        if (!in.slot && in.has(ENDS_BLOCK)) {
            loops = branches_back_to(in, start_pc_);
        }
    }
    choose_entry_check(entry_scan);
    choose_cached_registers(uses, plan_.whole_block_seen(), loops);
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
    ColdPath& path = cold_paths_.emplace_back();
    path.access = access;
    path.access.pc_lag = state_.pc_lag;
    path.state = state_;
}

// Each cold path starts in the state where it branches off and first loads the cached registers
// not yet valid there, so that the shared code it calls may store and load them all, as around
// any call. It goes back to the way it left, which then expects that state.
void X64Compiler::emit_cold_paths()
{
    for (const ColdPath& path : cold_paths_) {
        resume(path.state);
        land(path.access.entry);
        load_invalid_cached_registers();
        q_into_sr();  // for the routine
        emit_cold_access(*this, path.access);
        bring_state_to(path.state);
        check_code_state(state_.serves(path.state), "the return of a cold path");
        jmp(getCode() + path.access.resume, T_NEAR);
    }
    cold_paths_.clear();
}

void X64Compiler::translate_slot()
{
    count_shortcut(Shortcut::slot_in_block);
    const size_t branch = current_;
    const uint32_t branch_pc = pc_;
    emit_instruction(branch + 1);
    slot_translated_ = true;
    current_ = branch;
    pc_ = branch_pc;
}

}  // namespace talvo
