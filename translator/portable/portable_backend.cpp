// The portable backend: a block is a list of routine calls. Most entries are an instruction's own
// routine with its opcode. The branches with a delay slot get entries of their own around the
// slot's entries, so that the slot is translated once, as the x86-64 backend does it, with the
// same effects, including the addresses fixed at translation time and the pc seen inside a slot.
#include <algorithm>
#include <cstring>
#include <memory>

#include "cpu/interpreter.h"
#include "cpu/ops.h"
#include "base/run_flags.h"
#include "memory/memory_access.h"
#include "memory/watchpoints.h"
#include "translator/block_plan.h"
#include "translator/path_table.h"
#include "translator/portable/portable_block.h"
#include "translator/translation.h"
#include "translator/translator_object.h"

namespace talvo {

namespace {

// Values that an entry hands to a later one of the same block, in one record. A slot never holds
// a branch, so one of each is enough.
struct Handoff {
    uint32_t jump_target = 0;
    uint32_t literal_address = 0;
    // Set by a BT/S or BF/S that is not taken: the block ends there, before its slot.
    bool block_done = false;
    // The instructions the block retired when it ends early so.
    uint32_t retired = 0;
};
Handoff handoff;

void take_literal_address(uint32_t address) { handoff.literal_address = address; }
void load_literal_w(uint32_t n)
{
    cpu.r[n] = sext16(read16(handoff.literal_address));
    cpu.pc += 2;
}
void load_literal_l(uint32_t n)
{
    cpu.r[n] = read32(handoff.literal_address);
    cpu.pc += 2;
}

void store_pr(uint32_t value) { cpu.pr = value; }
void return_address_to_pr(uint32_t) { cpu.pr = cpu.pc + 4; }
void take_register_target(uint32_t n) { handoff.jump_target = cpu.r[n]; }
void take_far_target(uint32_t n) { handoff.jump_target = cpu.pc + 4 + cpu.r[n]; }
void jump_to_target(uint32_t) { cpu.pc = handoff.jump_target; }
void advance(uint32_t) { cpu.pc += 2; }
void add_displacement(uint32_t displacement) { cpu.pc += displacement; }
void return_to_pr(uint32_t) { cpu.pc = cpu.pr; }
void restore_sr(uint32_t)
{
    cpu.sr = cpu.ssr;
    cpu.pc += 2;
}
void return_to_spc(uint32_t) { cpu.pc = cpu.spc; }
// The argument of the entries that may end a block early is what the block has retired there.
void end_early(bool done, uint32_t retired)
{
    handoff.block_done = done;
    handoff.retired = retired;
}
// A watchpoint hit sets the stop flag: the run stops right after the instruction that touched the
// watched range, with pc on the next one.
void end_block_if_stopped(uint32_t retired) { end_early(stop_flag != 0, retired); }
void slot_if_t(uint32_t retired)
{
    end_early(t_bit() == 0, retired);
    cpu.pc += 2;
}
void slot_if_not_t(uint32_t retired)
{
    end_early(t_bit() != 0, retired);
    cpu.pc += 2;
}

// While profiling, a block's first entry: its path is chosen by what it retires (path_table.h).
void open_paths(uint32_t first) { pending_path = {retired_instructions, first}; }

// The blocks' entries are made from the plan, one block at a time; it keeps what it has allocated.
class PortableCompiler {
public:
    PortableCompiler(BlockPlan& plan, uint32_t pc, BlockKind kind)
        : plan_(plan), start_(pc), watching_(watchpoints_set()), profiling_(translator.settings().profiling)
    {
        plan_.start(pc, kind);
    }

    // The plan says where the block is cut; the buffer's room may cut it sooner. Returns the
    // guest bytes it was made from.
    uint32_t translate()
    {
        if (profiling_) {
            paths_entry_ = translator.code.cursor;
            append(open_paths, NO_PATH);
        }
        size_t k = 0;
        for (;;) {
            k += emit(k);
            if (!open_) {
                break;
            }
            if (translator.code.room() < BLOCK_INSTRUCTION_ROOM || (profiling_ && k >= PROFILED_BLOCK_INSTRUCTIONS) ||
                plan_.at(k) == nullptr) {
                close();
                break;
            }
        }
        return guest_bytes_;
    }

private:
    void append(OpHandler handler, uint32_t argument)
    {
        const PortableEntry entry{handler, argument};
        translator.code.append(&entry, sizeof entry);
    }

    // The closing entry holds what the block retires when it runs to its end.
    void close()
    {
        append(nullptr, retired_);
        open_ = false;
        if (profiling_) {
            add_paths();
        }
    }
    // A path for every count the block may retire, from none to all its instructions and a delay
    // slot its last one's routine runs; the one through a call's or return's slot tells it.
    void add_paths()
    {
        const uint32_t longest = retired_ + 1;
        const uint32_t first = translator.paths.add({start_, 0, PathEvent::none, 0, longest + 1});
        for (uint32_t length = 1; length <= longest; length++) {
            const bool through_branch = event_ != PathEvent::none && length == event_length_;
            translator.paths.add({start_, length, through_branch ? event_ : PathEvent::none, event_site_, 1});
        }
        PortableEntry entry;
        std::memcpy(&entry, translator.code.base + paths_entry_, sizeof entry);
        entry.argument = first;
        std::memcpy(translator.code.base + paths_entry_, &entry, sizeof entry);
    }

    // The instruction at k; returns how many of the plan's instructions it took (a branch takes
    // its slot).
    size_t emit(size_t k)
    {
        // A branch's slot is planned first: reading on may move the planned instructions.
        if (plan_.at(k)->has(DELAY_SLOT)) {
            plan_.at(k + 1);
        }
        const PlannedInstruction& in = plan_.planned(k);
        guest_bytes_ = std::max(guest_bytes_, in.address + 2 - plan_.start_address());
        if (!in.legal()) {
            append(&illegal_opcode, in.opcode);
            close();
            return 1;
        }
        if (in.has(DELAY_SLOT) && !in_slot_) {
            event_ = path_event_of(in.row);
            event_site_ = in.address;
            event_length_ = static_cast<uint32_t>(k) + 2;
        }
        if (in.has(DELAY_SLOT) && plan_.length() > k + 1 && plan_.planned(k + 1).slot) {
            retired_++;
            emit_delayed_branch(in, k + 1);
            return 2;
        }
        if (in.has(PC_LITERAL)) {
            retired_++;
            emit_literal_load(in);
            return 1;
        }
        // A slot the routine runs counts itself (interp_step).
        append(row_routine(in.row), in.opcode);
        retired_++;
        if (in.has(ENDS_BLOCK)) {
            close();
        } else if (in.has(MEMORY)) {
            stop_here_if_watched();
        }
        return 1;
    }

    // A slot's access stops the run once its branch is done, which ends the block anyway.
    void stop_here_if_watched()
    {
        if (watching_ && !in_slot_) {
            append(end_block_if_stopped, retired_);
        }
    }

    // The literal's address is fixed from the instruction's own address when the block is made.
    void emit_literal_load(const PlannedInstruction& in)
    {
        append(take_literal_address, in.literal_address());
        append(in.pattern().access_bytes() == 2 ? load_literal_w : load_literal_l, in.n);
        stop_here_if_watched();
    }

    void emit_slot(size_t k)
    {
        in_slot_ = true;
        emit(k);
        in_slot_ = false;
    }

    // Before, slot, after: the same effects as the branch routine running its slot through the
    // interpreter, except JMP and JSR, whose slot runs with pc still on the jump.
    void emit_delayed_branch(const PlannedInstruction& branch, size_t slot)
    {
        const bool call = branch.has(WRITES_PR);
        if (branch.has(TARGET_RN)) {
            if (call) {
                append(store_pr, branch.address + 4);
            }
            append(take_register_target, branch.n);
            emit_slot(slot);
            append(jump_to_target, 0);
        } else if (branch.has(TARGET_DISP12)) {
            if (call) {
                append(return_address_to_pr, 0);
            }
            append(advance, 0);
            emit_slot(slot);
            append(add_displacement, static_cast<uint32_t>(branch.branch_displacement()));
        } else if (branch.has(TARGET_FAR)) {
            append(take_far_target, branch.n);
            if (call) {
                append(return_address_to_pr, 0);
            }
            append(advance, 0);
            emit_slot(slot);
            append(jump_to_target, 0);
        } else if (branch.has(TARGET_PR)) {
            append(advance, 0);
            emit_slot(slot);
            append(return_to_pr, 0);
        } else if (branch.has(TARGET_SPC)) {
            append(restore_sr, 0);
            emit_slot(slot);
            append(return_to_spc, 0);
        } else {  // a conditional branch to a displacement
            append(branch.has(TAKEN_ON_T) ? slot_if_t : slot_if_not_t, retired_);
            emit_slot(slot);
            append(add_displacement, static_cast<uint32_t>(branch.branch_displacement()));
        }
        close();
    }

    BlockPlan& plan_;
    uint32_t start_;
    bool watching_;
    bool in_slot_ = false;
    bool open_ = true;
    uint32_t guest_bytes_ = 0;
    uint32_t retired_ = 0;  // instructions the block retires up to where it is translated
    bool profiling_;
    size_t paths_entry_ = 0;
    // The call or return of the block's last branch, and the path through its slot.
    PathEvent event_ = PathEvent::none;
    uint32_t event_site_ = 0;
    uint32_t event_length_ = 0;
};

void enter_block(const uint8_t* block)
{
    handoff = Handoff{};  // nothing is handed from one block to the next
    auto entry = reinterpret_cast<const PortableEntry*>(block);
    for (; entry->handler != nullptr; entry++) {
        entry->handler(entry->argument);
        if (handoff.block_done) {
            retired_instructions += handoff.retired;
            return;
        }
    }
    retired_instructions += entry->argument;
}

class PortableBackend final : public Backend {
public:
    CodeMemory memory() const override { return CodeMemory::data; }
    void translate(BlockRecord& record) override
    {
        record.guest_bytes = PortableCompiler(plan_, record.pc, record.kind).translate();
    }
    DataBlockRun data_block_run() const override { return enter_block; }

private:
    BlockPlan plan_;  // reused from block to block for what it has allocated
};

}  // namespace

std::unique_ptr<Backend> make_portable_backend() { return std::make_unique<PortableBackend>(); }

}  // namespace talvo
