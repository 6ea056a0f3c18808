// Regions: a run block entered often enough is made again as the start of a region, one host
// function holding it and the blocks along its likely successors. The guest registers it caches
// stay in host registers across the edges between its blocks, and T where it is; an internal edge
// stores nothing and moves no pc, it only takes one block of the chain (and looks at the stop
// flag where a routine may have set it), so that the run counts the blocks the first tier would
// have run and returns to core_run where that would. When it must return, it stores the registers
// and pc there first. Besides the likely way, side traces hold the ways that branch off it, so that
// code whose branches go either way from pass to pass (a division routine's) stays in the region.
#include <algorithm>

#include "translator/breakpoints.h"
#include "translator/translation.h"
#include "translator/translator_object.h"
#include "translator/x64/compiler.h"
#include "translator/x64/row_operands.h"

namespace talvo {

namespace {

// The trace from the hot block, and then all of the region with its side traces.
constexpr size_t MAX_TRACE_BLOCKS = 16;
constexpr size_t MAX_TRACE_INSTRUCTIONS = 256;
constexpr size_t MAX_REGION_BLOCKS = 32;
constexpr size_t MAX_REGION_INSTRUCTIONS = 512;
// A way the trace does not follow makes a side trace when its block was entered at least this
// share of the threshold's count.
constexpr uint64_t SIDE_TRACE_SHARE = 32;

// A JSR @Rn whose Rn the block loaded from a PC-relative literal, as compiled calls are made: the
// target that literal holds in storage now (guarded_call checks it where the call is made). The
// trace goes on into the callee there, as after BSR.
bool literal_call_target(const BlockPlan& plan, const PlannedInstruction& branch, uint32_t* target)
{
    constexpr int LITERAL_LOAD = row_with_syntax("MOV.L @(disp,PC),Rn");
    for (size_t k = plan.length(); k-- > 0;) {
        const PlannedInstruction& in = plan.planned(k);
        if (in.address >= branch.address || !in.legal()) {
            continue;
        }
        if (!writes_register(in, branch.n)) {
            continue;
        }
        if (in.row != LITERAL_LOAD) {
            return false;
        }
        const int32_t low = opcode_in_storage(in.literal_address());
        const int32_t high = opcode_in_storage(in.literal_address() + 2);
        if (low < 0 || high < 0) {
            return false;
        }
        *target = static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 16;
        return (*target & 1) == 0;
    }
    return false;
}

bool goes_to(const Terminal& terminal, uint32_t address)
{
    const bool branch = terminal.kind == TerminalKind::linkable || terminal.kind == TerminalKind::loop_to_start;
    return branch && (terminal.next == address || (terminal.conditional && terminal.other == address));
}

}  // namespace

// From the hot block on: a cut goes on at the next instruction, an unconditional branch to a
// displacement (BRA, BSR: PR is set as it would be) at its target, a conditional one on the side
// whose block was entered more often (as far as the blocks count), else on a branch back when
// taken (a loop) and at the fall-through when not. The trace ends at a way back to its start (a
// loop, which keeps the registers), at a block it holds already, at an indirect branch or an
// ending routine (but an RTS that returns from a call it holds: it goes on at the return
// address), before a breakpoint, and at its size.
//
// Then the ways the trace did not follow, where their blocks were entered often, start side
// traces, chosen alike but going into no call and following no return. A way of a side trace
// into a block the region holds jumps back there; so may a way of the trace into one of its own
// earlier blocks. Such blocks are marked, so that their code starts where those ways can join it.
bool X64Compiler::plan_region(bool (*has_emitter)(int row))
{
    if (plan_.terminal().kind == TerminalKind::open) {
        return false;
    }
    region_blocks_.clear();
    RegisterUses uses;
    EntryCheckScan entry_scan;
    bool loops = false;
    size_t instructions = 0;
    const uint32_t threshold = translator.settings().region_threshold;
    auto held = [&](uint32_t address) -> RegionBlock* {
        for (RegionBlock& block : region_blocks_) {
            if (block.start == address) {
                return &block;
            }
        }
        return nullptr;
    };
    // A side trace's uses count in the choice of the registers to cache, and its code takes room:
    // only ways whose block was entered a share of the threshold's count make one, and at the test
    // threshold every way, entered or not.
    auto worth_a_side_trace = [&](uint32_t address) {
        return threshold == 1 || uint64_t{translator.entries_at(address)} * SIDE_TRACE_SHARE >= threshold;
    };
    // A way to `address` that the region does not follow: back into a block it holds, or a
    // candidate for a side trace, with the registers' values at the way.
    struct Candidate {
        uint32_t address;
        EntryValues values;
    };
    std::vector<Candidate> candidates;
    auto way_not_followed = [&](uint32_t address) {
        if (address == start_pc_) {
            loops = true;
        } else if (RegionBlock* block = held(address)) {
            block->join_target = true;
        } else {
            candidates.push_back({address, entry_scan.values()});
        }
    };
    // The return addresses of the calls the trace went on into, innermost last: an RTS goes on
    // at the innermost, behind a guard that PR still holds it.
    std::vector<uint32_t> returns;
    auto plan_trace = [&](uint32_t at, bool side, size_t max_blocks, size_t max_instructions) {
        for (bool first = true;; first = false) {
            RegionBlock block;
            block.start = at;
            block.side_start = side && first;
            region_blocks_.push_back(block);
            for (size_t k = 0; k < plan_.length(); k++) {
                const PlannedInstruction& in = plan_.planned(k);
                if (!in.legal()) {
                    break;
                }
                uses.count(in, has_emitter(in.row));
                entry_scan.observe(in, has_emitter(in.row));
            }
            instructions += plan_.length();
            const Terminal terminal = plan_.terminal();
            loops = loops || goes_to(terminal, start_pc_);
            auto open_side = [&](uint32_t target) { return target != start_pc_ && held(target) == nullptr; };
            const PlannedInstruction* branch = nullptr;
            for (size_t k = 0; k < plan_.length(); k++) {
                const PlannedInstruction& in = plan_.planned(k);
                if (in.legal() && !in.slot && in.has(ENDS_BLOCK)) {
                    branch = &in;
                }
            }
            const bool call = terminal.kind == TerminalKind::linkable && !terminal.conditional && branch != nullptr &&
                              branch->has(WRITES_PR);
            uint32_t next = 0;
            bool goes_on = false;
            bool direct = false;  // `next` is a way out a jump inside the region may take
            bool calls_by_register = false;
            if (terminal.kind == TerminalKind::indirect && branch != nullptr && branch->has(TARGET_PR) &&
                !returns.empty()) {
                next = returns.back();
                returns.pop_back();
                goes_on = true;
            } else if (terminal.kind == TerminalKind::indirect && !side && branch != nullptr &&
                       branch->has(TARGET_RN) && branch->has(WRITES_PR) &&
                       literal_call_target(plan_, *branch, &next)) {
                goes_on = true;  // JSR: the trace goes on into the callee, as after BSR
                calls_by_register = true;
            } else if (terminal.kind == TerminalKind::cut) {
                next = terminal.next;
                goes_on = true;
                direct = true;
            } else if (terminal.kind == TerminalKind::linkable || terminal.kind == TerminalKind::loop_to_start) {
                goes_on = !(side && call);
                direct = !call;
                next = terminal.next;
                if (terminal.conditional) {
                    const bool taken_open = open_side(terminal.next);
                    const bool other_open = open_side(terminal.other);
                    const uint32_t taken = translator.entries_at(terminal.next);
                    const uint32_t other = translator.entries_at(terminal.other);
                    const bool backwards = terminal.next <= at;
                    next = taken_open && (!other_open || taken > other || (taken == other && backwards))
                               ? terminal.next
                               : terminal.other;
                    way_not_followed(next == terminal.next ? terminal.other : terminal.next);
                }
            }
            if (!goes_on || !open_side(next) || stops_before(next) || region_blocks_.size() >= max_blocks) {
                if (direct) {
                    way_not_followed(next);
                }
                break;
            }
            if (call || calls_by_register) {
                returns.push_back(branch->address + 4);  // the trace goes on into the callee
            }
            plan_.start(next, kind_);
            if (plan_.terminal().kind == TerminalKind::open || instructions + plan_.length() > max_instructions) {
                break;
            }
            at = next;
        }
    };
    plan_trace(start_pc_, false, MAX_TRACE_BLOCKS, MAX_TRACE_INSTRUCTIONS);
    for (size_t c = 0; c < candidates.size() && region_blocks_.size() < MAX_REGION_BLOCKS; c++) {
        const Candidate candidate = candidates[c];
        if (held(candidate.address) != nullptr || stops_before(candidate.address) ||
            !worth_a_side_trace(candidate.address)) {
            continue;
        }
        plan_.start(candidate.address, kind_);
        if (plan_.terminal().kind == TerminalKind::open ||
            instructions + plan_.length() > MAX_REGION_INSTRUCTIONS) {
            continue;
        }
        returns.clear();
        entry_scan.values() = candidate.values;
        plan_trace(candidate.address, true, MAX_REGION_BLOCKS, MAX_REGION_INSTRUCTIONS);
    }
    plan_.start(start_pc_, kind_);
    // Every way through the region runs a stretch of its blocks in the order they are translated,
    // so that one check at its entry covers the accesses of all of them, as in a block.
    choose_entry_check(entry_scan);
    // Every instruction the region holds is planned: none past them is translated.
    choose_cached_registers(uses, true, loops);
    return true;
}

bool X64Compiler::continues_at(uint32_t target) const
{
    if (!region_ || region_block_ + 1 >= region_blocks_.size()) {
        return false;
    }
    const RegionBlock& next = region_blocks_[region_block_ + 1];
    return !next.side_start && next.start == target &&
           code_end_ - getSize() >= 2 * BLOCK_INSTRUCTION_ROOM + cold_bytes() + REGION_LEAVE_BYTES;
}

void X64Compiler::edge_to(uint32_t target)
{
    count_shortcut(Shortcut::region_edge);
    take_region_edge(target);
    edge_ = true;
    open_ = true;
}

// The block's instructions counted, pc left where it is for `target`, and the chain's checks,
// which leave with the registers stored (emit_region_leaves).
void X64Compiler::take_region_edge(uint32_t target)
{
    count_retired(retired_on_path());
    state_.pc_lag = static_cast<int32_t>(target - (start_pc_ + state_.advance));
    RegionLeave leave;
    leave.state = state_;
    leave.count = chain_checks_forward(&leave.jumps);
    region_leaves_.push_back(leave);
    // Past the checks the stop flag is known clear, as where a linked block is entered.
    state_.routine_may_have_run = false;
}

X64Compiler::RegionBlock* X64Compiler::region_block_at(uint32_t address)
{
    for (size_t k = 1; k < region_blocks_.size(); k++) {
        if (region_blocks_[k].start == address) {
            return &region_blocks_[k];
        }
    }
    return nullptr;
}

// The way counts and checks the chain as an edge does; then a side trace's first block, not
// translated yet, is translated from the state here, and a block translated already is jumped to
// once this state is brought to the one its code expects. Its registers' known values must hold
// here too: the accesses its code makes unchecked rely on them.
bool X64Compiler::jump_inside_region(uint32_t target)
{
    if (!region_) {
        return false;
    }
    RegionBlock* block = region_block_at(target);
    if (block == nullptr ||
        code_end_ - getSize() < 2 * BLOCK_INSTRUCTION_ROOM + cold_bytes() + 2 * REGION_LEAVE_BYTES) {
        return false;
    }
    const size_t index = static_cast<size_t>(block - region_blocks_.data());
    const bool into_side_trace =
        block->side_start && index > region_block_ &&
        std::none_of(side_entries_.begin(), side_entries_.end(), [&](const SideEntry& e) { return e.block == index; });
    const bool back = block->translated && block->join_target && values_.serves(block->values) &&
                      (block->entry.q == X64CodeState::Q_IN_SR || block->entry.q == state_.q);
    if (!into_side_trace && !back) {
        return false;
    }
    const X64CodeState before = fork();
    take_region_edge(target);
    if (into_side_trace) {
        count_shortcut(Shortcut::region_side_trace);
        side_entries_.push_back({index, state_, values_, jump_forward(When::always)});
    } else {
        count_shortcut(Shortcut::region_join);
        bring_state_to(block->entry);
        jmp(getCode() + block->code, T_NEAR);
    }
    resume(before);
    open_ = false;
    return true;
}

bool X64Compiler::enter_side_trace()
{
    for (auto e = side_entries_.begin(); e != side_entries_.end(); ++e) {
        if (e->block == region_block_) {
            resume(e->state);
            values_ = e->values;
            land(e->jump);
            side_entries_.erase(e);
            open_ = true;
            // A register the trace writes before it reads it was not loaded at the entry, but a
            // side trace may read it first: every one is loaded here, from its current field.
            for (int s = 0; s < cached_count_; s++) {
                if (!state_.valid[s]) {
                    mov(*cache32_[s], r_fields_[cached_guest_[s]]);
                    state_.valid[s] = true;
                }
            }
            return true;
        }
    }
    return false;
}

// Only what every way can be brought to by code is kept: Q where it is but in no flag or scratch
// register (a way that has it elsewhere may not join: jump_inside_region), nothing known of its
// value, no stored value known, and of the registers' values those of the root checked at the
// entry, the only ones an access relies on.
void X64Compiler::open_join_target(RegionBlock& block)
{
    state_.forget_positions();
    state_.q_m_clear = false;
    state_.stored = {};
    values_.keep_only_root(entry_root_);
    block.code = getSize();
    block.entry = state_;
    block.values = values_;
}

// As a linked exit that found no block left in the chain, or the stop flag set: pc on the next
// block, the registers stored, T in EBP for the shared return.
void X64Compiler::emit_region_leaves()
{
    for (const RegionLeave& leave : region_leaves_) {
        resume(leave.state);
        for (size_t k = 0; k < leave.count; k++) {
            land(leave.jumps[k]);
        }
        settle_q();
        store_cached_registers();
        sync_pc();
        load_t();
        leave_to_core_run();
    }
    region_leaves_.clear();
}

// Before the body loads anything: once hot, the block returns having changed nothing, the block
// its entry took from the chain given back. That return is the same for every block, so it is
// shared (emit_shared_exits), and a counting block costs only the count and its jump.
void X64Compiler::open_heat_count()
{
    if (heat_slot_ < 0) {
        return;
    }
    count_shortcut(Shortcut::hot_entry);
    sub(dword[near_cpu(&translator.heat[static_cast<size_t>(heat_slot_)])], 1);
    jz(static_cast<const void*>(shared_code(buffer_code().shared_hot)));
}

}  // namespace talvo
