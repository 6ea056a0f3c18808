// Regions: a run block entered often enough is made again as the start of a region, one host
// function holding it and the blocks along its likely successors. The guest registers it caches
// stay in host registers across the edges between its blocks, and T where it is; an internal edge
// stores nothing and moves no pc, it only takes one block of the chain (and looks at the stop
// flag where a routine may have set it), so that the run counts the blocks the first tier would
// have run and returns to core_run where that would. When it must return, it stores the registers
// and pc there first.
#include <algorithm>

#include "translator/breakpoints.h"
#include "translator/translation.h"
#include "translator/translator_object.h"
#include "translator/x64/compiler.h"

namespace talvo {

namespace {

constexpr size_t MAX_REGION_BLOCKS = 16;
constexpr size_t MAX_REGION_INSTRUCTIONS = 256;

bool goes_to(const Terminal& terminal, uint32_t address)
{
    const bool branch = terminal.kind == TerminalKind::linkable || terminal.kind == TerminalKind::loop_to_start;
    return branch && (terminal.next == address || (terminal.conditional && terminal.other == address));
}

}  // namespace

// From the hot block on: a cut goes on at the next instruction, an unconditional branch to a
// displacement (BRA, BSR: PR is set as it would be) at its target, a conditional one on the side
// whose block was entered more often (as far as the blocks count), else on a branch back when
// taken (a loop) and at the fall-through when not. The region ends at a way
// back to its start (a loop, which keeps the registers), at a block it holds already, at an
// indirect branch or an ending routine (but an RTS that returns from a call it holds: it goes on
// at the return address), before a breakpoint, and at its size.
bool X64Compiler::plan_region(bool (*has_emitter)(int row))
{
    if (plan_.terminal().kind == TerminalKind::open) {
        return false;
    }
    region_starts_.clear();
    RegisterUses uses;
    EntryCheckScan entry_scan;
    bool loops = false;
    size_t instructions = 0;
    // The return addresses of the calls the region went on into, innermost last: an RTS goes on
    // at the innermost, behind a guard that PR still holds it.
    std::vector<uint32_t> returns;
    for (uint32_t at = start_pc_;;) {
        region_starts_.push_back(at);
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
        auto open_side = [&](uint32_t target) {
            return target != start_pc_ &&
                   std::find(region_starts_.begin(), region_starts_.end(), target) == region_starts_.end();
        };
        const PlannedInstruction* branch = nullptr;
        for (size_t k = 0; k < plan_.length(); k++) {
            const PlannedInstruction& in = plan_.planned(k);
            if (in.legal() && !in.slot && in.has(ENDS_BLOCK)) {
                branch = &in;
            }
        }
        uint32_t next = 0;
        bool goes_on = false;
        if (terminal.kind == TerminalKind::indirect && branch != nullptr && branch->has(TARGET_PR) &&
            !returns.empty()) {
            next = returns.back();
            returns.pop_back();
            goes_on = true;
        } else if (terminal.kind == TerminalKind::cut) {
            next = terminal.next;
            goes_on = true;
        } else if (terminal.kind == TerminalKind::linkable || terminal.kind == TerminalKind::loop_to_start) {
            if (!terminal.conditional) {
                next = terminal.next;
                goes_on = true;
            } else {
                const bool taken_open = open_side(terminal.next);
                const bool other_open = open_side(terminal.other);
                goes_on = taken_open || other_open;
                const uint32_t taken = translator.entries_at(terminal.next);
                const uint32_t other = translator.entries_at(terminal.other);
                const bool backwards = terminal.next <= at;
                next = taken_open && (!other_open || taken > other || (taken == other && backwards))
                           ? terminal.next
                           : terminal.other;
            }
        }
        if (!goes_on || !open_side(next) || stops_before(next) || region_starts_.size() == MAX_REGION_BLOCKS) {
            break;
        }
        if (terminal.kind == TerminalKind::linkable && !terminal.conditional && branch != nullptr &&
            branch->has(WRITES_PR)) {
            returns.push_back(branch->address + 4);  // BSR: the region goes on into the callee
        }
        plan_.start(next, kind_);
        if (plan_.terminal().kind == TerminalKind::open || instructions + plan_.length() > MAX_REGION_INSTRUCTIONS) {
            break;
        }
        at = next;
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
    return region_ && region_block_ + 1 < region_starts_.size() && region_starts_[region_block_ + 1] == target &&
           code_end_ - getSize() >= 2 * BLOCK_INSTRUCTION_ROOM + cold_bytes() + REGION_LEAVE_BYTES;
}

void X64Compiler::edge_to(uint32_t target)
{
    count_shortcut(Shortcut::region_edge);
    count_retired(retired_on_path());
    state_.pc_lag = static_cast<int32_t>(target - (start_pc_ + state_.advance));
    RegionLeave leave;
    leave.state = state_;
    leave.count = chain_checks_forward(&leave.jumps);
    region_leaves_.push_back(leave);
    // Past the checks the stop flag is known clear, as where a linked block is entered.
    state_.routine_may_have_run = false;
    edge_ = true;
    open_ = true;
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
