#pragma once
// A block planned once: its instructions read from guest memory a single time and decoded by the
// instruction list (each one's row, operands by role and effects columns), the delay slot paired
// with its branch, and the way the block ends. Both backends emit from the plan, and the passes
// that choose the x86-64 backend's shortcuts look over it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu/decode_tree.h"
#include "translator/block_cache.h"

namespace talvo {

// One instruction of a block as the list decodes it.
struct PlannedInstruction {
    uint32_t address = 0;
    uint16_t opcode = 0;
    int16_t row = -1;  // -1: an illegal opcode, which ends its block on the routine that reports it
    RowEffects effects = ENDS_BLOCK;
    // The n and m fields (a general register for the roles the row reads or writes, else a
    // floating-point one), the d and i fields as they stand in the opcode; 0 where absent.
    uint8_t n = 0;
    uint8_t m = 0;
    uint16_t displacement = 0;
    uint8_t immediate = 0;
    // The delay slot of the instruction before it, which is its branch.
    bool slot = false;
    // How many of the instructions after this one a shortcut translates with it (x64: frame_load,
    // address_lea); the driver moves the pc over them.
    uint8_t fused = 0;

    bool legal() const { return row >= 0; }
    bool has(RowEffects all) const { return (effects & all) == all; }
    const InstructionPattern& pattern() const { return instruction_patterns[row]; }
    // The general register of a role: Rn, Rm or R0.
    uint32_t reg(Role role) const { return role == Role::n ? n : role == Role::m ? m : 0; }
    // The immediate sign-extended, as MOV, ADD and CMP/EQ take it (the logic rows zero-extend it).
    int32_t signed_immediate() const { return static_cast<int8_t>(immediate); }
    // A register-plus-displacement address's displacement, scaled by the access's size.
    uint32_t scaled_displacement() const { return displacement * static_cast<uint32_t>(pattern().access_bytes()); }
    // TARGET_DISP8 and TARGET_DISP12: the distance of the target from pc + 4, and the target.
    int32_t branch_displacement() const;
    uint32_t branch_target() const { return address + 4 + static_cast<uint32_t>(branch_displacement()); }
    // PC_LITERAL: the literal's address.
    uint32_t literal_address() const;
};

// Decodes one opcode at an address by the list.
PlannedInstruction plan_instruction(uint32_t address, uint16_t opcode);

// How a block ends, known when it is planned.
enum class TerminalKind : uint8_t {
    open,            // not known yet: the plan is read on as the block is emitted
    cut,             // ended before an instruction that does not end a block (step, cap, breakpoint)
    ending_routine,  // the last instruction's routine ends the block (illegal, TRAPA, a delayed
                     // branch whose slot cannot go in the block) and sets pc
    linkable,        // a branch to a displacement: successors known now
    indirect,        // a branch to a target known at run time (Rn, pc + 4 + Rn, PR, SPC)
    loop_to_start,   // a branch to a displacement that may go back to the block's own start
};

struct Terminal {
    TerminalKind kind = TerminalKind::open;
    // cut: where the next block starts. linkable and loop_to_start: the branch's target, and for
    // a conditional branch the address the other way goes on at (the instruction after it, or
    // its slot for BT/S and BF/S).
    uint32_t next = 0;
    uint32_t other = 0;
    bool conditional = false;
};

// The plan of the block at one address. The instructions a block holds lie in instructions[0,
// length); a block cut by the test cap is looked at further (up to a breakpoint, its natural end
// or the look-ahead's bound, through storage only) for the register cache, which assumes what
// the code after the cut does. Code outside storage is read, through the access routines, only
// when the backend reaches it, as the backends always have: such a read may report.
class BlockPlan {
public:
    // The most instructions looked at ahead, a branch's slot aside.
    static constexpr size_t LOOK_AHEAD = 256;

    // Plans the block at `start` through the code in storage.
    void start(uint32_t start, BlockKind kind);
    uint32_t start_address() const { return start_; }
    BlockKind kind() const { return kind_; }

    // The instruction at index k of the block, read on when it is not planned yet; null past the
    // block's end. Call it for k only once the backend emits up to k. Reading on (here and in
    // peek) may move the instructions planned before: a reference to one is good until then.
    const PlannedInstruction* at(size_t k) { return k < length_ ? &instructions_[k] : read_on_to(k); }
    // The same without reading code outside storage: for shortcuts that look ahead.
    const PlannedInstruction* peek(size_t k) { return k < length_ ? &instructions_[k] : plan_on_to(k); }
    // An instruction planned already.
    const PlannedInstruction& planned(size_t k) const { return instructions_[k]; }
    PlannedInstruction& mutable_at(size_t k) { return instructions_[k]; }
    // The instructions planned so far, look-ahead past a cut included, and whether they reach the
    // block's end (a branch, an illegal opcode or a breakpoint) within LOOK_AHEAD.
    const std::vector<PlannedInstruction>& looked_at() const { return instructions_; }
    bool whole_block_seen() const { return whole_seen_; }
    // The block's instructions planned so far (all of them once the terminal is known).
    size_t length() const { return length_; }
    const Terminal& terminal() const { return terminal_; }
    // Whether the block is cut before its instruction k.
    bool cut_before(size_t k) const { return terminal_.kind == TerminalKind::cut && k == length_; }

private:
    const PlannedInstruction* read_on_to(size_t k);
    const PlannedInstruction* plan_on_to(size_t k);
    // Decides whether the block goes on to its instruction k and plans it: true when planned.
    bool plan_next(bool through_storage_only);
    void end_with_branch(const PlannedInstruction& branch);

    std::vector<PlannedInstruction> instructions_;
    uint32_t start_ = 0;
    BlockKind kind_ = BlockKind::run;
    size_t length_ = 0;
    bool slot_pending_ = false;  // the last instruction planned is a branch whose slot comes next
    bool cut_by_cap_ = false;
    bool whole_seen_ = false;
    Terminal terminal_;
};

}  // namespace talvo
