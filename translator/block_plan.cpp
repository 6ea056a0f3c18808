// The front end of both backends: a block's instructions read once and decoded by the list.
#include "translator/block_plan.h"

#include "cpu/cpu_context.h"
#include "memory/memory_access.h"
#include "translator/translation.h"

namespace talvo {

namespace {

// With bits 0 the mask is 0, so an operand that the row lacks comes out as 0. With shift 8 and
// bits 4, opcode 0x6123 gives 1.
constexpr uint32_t field(uint32_t opcode, uint8_t shift, uint8_t bits)
{
    return (opcode >> shift) & ((1u << bits) - 1);
}

}  // namespace

PlannedInstruction plan_instruction(uint32_t address, uint16_t opcode)
{
    PlannedInstruction in;
    in.address = address;
    in.opcode = opcode;
    in.row = static_cast<int16_t>(instruction_row(opcode));
    // An illegal opcode has no pattern to index, so it keeps the defaults: operands 0 and effects
    // ENDS_BLOCK.
    if (in.row < 0) {
        return in;
    }
    const InstructionPattern& p = instruction_patterns[in.row];
    in.effects = p.effects;
    in.n = static_cast<uint8_t>(field(opcode, p.n_shift, p.n_bits));
    in.m = static_cast<uint8_t>(field(opcode, p.m_shift, p.m_bits));
    in.displacement = static_cast<uint16_t>(field(opcode, 0, p.d_bits));
    in.immediate = static_cast<uint8_t>(field(opcode, 0, p.i_bits));
    return in;
}

// The field counts instructions of 2 bytes. An 8-bit field of 0xFE is -2 steps, so -4 bytes, and
// branch_target then gives the branch's own address.
int32_t PlannedInstruction::branch_displacement() const
{
    const uint32_t steps = has(TARGET_DISP12) ? sext12(displacement) : sext8(displacement);
    return static_cast<int32_t>(steps) * 2;
}

uint32_t PlannedInstruction::literal_address() const
{
    // A 2-byte literal is counted from the instruction's own address, a longer one from that
    // address rounded down to a multiple of 4. At 0x1002 with displacement 2, the first gives
    // 0x100A and the second 0x100C.
    if (pattern().access_bytes() == 2) {
        return address + 4 + displacement * 2u;
    }
    return (address & 0xFFFFFFFC) + 4 + displacement * 4u;
}

void BlockPlan::start(uint32_t start, BlockKind kind)
{
    instructions_.clear();
    start_ = start;
    kind_ = kind;
    length_ = 0;
    slot_pending_ = false;
    whole_seen_ = false;
    terminal_ = Terminal{};
    size_t looked = 0;
    // A slot does not count towards the bound, and a pending one is still read when the bound is
    // reached, so the look-ahead never stops between a branch and its slot.
    while ((looked < LOOK_AHEAD || slot_pending_) && plan_next(true)) {
        looked += instructions_.back().slot ? 0 : 1;
    }
    // Still open means that the bound or code outside storage stopped the reading, so whole_seen_
    // stays false.
    if (terminal_.kind == TerminalKind::open) {
        return;  // the rest is read as the block is emitted
    }
    if (!cut_by_cap_) {
        // A cut before code outside storage leaves what follows unknown.
        whole_seen_ = terminal_.kind != TerminalKind::cut || opcode_in_storage(terminal_.next) >= 0;
        return;
    }
    // Past the test cap's cut, up to a breakpoint, the natural end or the bound.
    for (uint32_t at = start_ + 2 * static_cast<uint32_t>(length_); looked < LOOK_AHEAD; looked++, at += 2) {
        const int32_t opcode = opcode_in_storage(at);
        if (opcode < 0) {
            return;
        }
        const PlannedInstruction in = plan_instruction(at, static_cast<uint16_t>(opcode));
        if (block_ends_before(at, 0) || !in.legal()) {
            whole_seen_ = true;
            return;
        }
        // length_ is not raised here. What is added from now on can be seen through looked_at, but
        // at and peek do not return it as part of the block.
        instructions_.push_back(in);
        if (in.has(ENDS_BLOCK)) {
            if (in.has(DELAY_SLOT) && slot_translatable_at(at + 2)) {
                instructions_.push_back(plan_instruction(at + 2, static_cast<uint16_t>(opcode_in_storage(at + 2))));
                instructions_.back().slot = true;
            }
            whole_seen_ = true;
            return;
        }
    }
}

// Plans one instruction after another until k exists or the end is settled, and may read code
// outside storage on the way. Null means that the block ended before k.
const PlannedInstruction* BlockPlan::read_on_to(size_t k)
{
    while (k >= length_ && terminal_.kind == TerminalKind::open && plan_next(false)) {
    }
    return k < length_ ? &instructions_[k] : nullptr;
}

// Null has two meanings here: the block ended before k, or the next instruction lies outside
// storage. In the second case the terminal is still open, so a caller must not take null for the
// block's end.
const PlannedInstruction* BlockPlan::plan_on_to(size_t k)
{
    while (k >= length_ && terminal_.kind == TerminalKind::open && plan_next(true)) {
    }
    return k < length_ ? &instructions_[k] : nullptr;
}

// The order of the tests matters. A pending slot is taken before the cut is considered, so neither
// the cap, a breakpoint nor the step kind can part a branch from its slot; a step block that
// starts with such a branch holds two instructions.
bool BlockPlan::plan_next(bool through_storage_only)
{
    if (terminal_.kind != TerminalKind::open) {
        return false;
    }
    const uint32_t address = start_ + 2 * static_cast<uint32_t>(length_);
    if (slot_pending_) {
        // slot_translatable_at found it in storage, legal and not ending a block.
        PlannedInstruction slot = plan_instruction(address, static_cast<uint16_t>(opcode_in_storage(address)));
        slot.slot = true;
        instructions_.push_back(slot);
        length_++;
        slot_pending_ = false;
        // The branch is fetched again by index after the push, because push_back may have moved
        // the instructions. It lies just before the slot, hence length_ - 2.
        end_with_branch(instructions_[length_ - 2]);
        return true;
    }
    // The first instruction is planned without this test, so a breakpoint at the block's start
    // cannot give an empty block.
    if (length_ > 0 && (kind_ == BlockKind::step || block_ends_before(address, static_cast<uint32_t>(length_)))) {
        terminal_ = {TerminalKind::cut, address, 0, false};
        // Cut by the cap alone, not by a breakpoint: the code after it is looked at.
        cut_by_cap_ = kind_ == BlockKind::run && !block_ends_before(address, 0);
        return false;
    }
    const int32_t in_storage = opcode_in_storage(address);
    // The terminal stays open and nothing is added, so a later read_on_to can go on from this same
    // address.
    if (in_storage < 0 && through_storage_only) {
        return false;
    }
    const uint16_t opcode = static_cast<uint16_t>(in_storage >= 0 ? in_storage : read16(address));
    instructions_.push_back(plan_instruction(address, opcode));
    length_++;
    const PlannedInstruction& in = instructions_.back();
    if (!in.legal()) {
        terminal_.kind = TerminalKind::ending_routine;
    } else if (in.has(DELAY_SLOT)) {
        if (slot_translatable_at(address + 2)) {
            slot_pending_ = true;
        } else {
            terminal_.kind = TerminalKind::ending_routine;
        }
    } else if (in.has(ENDS_BLOCK)) {
        if (in.has(TARGET_DISP8) || in.has(TARGET_DISP12)) {
            end_with_branch(in);
        } else {
            terminal_.kind = TerminalKind::ending_routine;
        }
    }
    return true;
}

// Called once the branch and its slot, if it takes one, are planned. For a target known only at
// run time, next and other stay 0, so they mean nothing for an indirect terminal.
void BlockPlan::end_with_branch(const PlannedInstruction& branch)
{
    // Any one of these bits is enough here, whereas has() would ask for all of them.
    if ((branch.effects & TARGET_AT_RUN_TIME) != 0) {
        terminal_.kind = TerminalKind::indirect;
        return;
    }
    terminal_.next = branch.branch_target();
    // Only a run block can loop to its start; a step block that branches to itself stays linkable.
    // Full guest addresses are compared, so a branch to the same code through another mirror is
    // not a loop either.
    terminal_.kind = kind_ == BlockKind::run && terminal_.next == start_ ? TerminalKind::loop_to_start
                                                                          : TerminalKind::linkable;
    terminal_.conditional = branch.has(TAKEN_ON_T) || branch.has(TAKEN_ON_NOT_T);
    if (terminal_.conditional) {
        terminal_.other = branch.address + 2;
    }
}

}  // namespace talvo
