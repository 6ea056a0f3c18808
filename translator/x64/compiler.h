#pragma once
// The x86-64 backend's compiler: one object, restarted for each block, owning the assembler that
// writes the block into the CodeBuffer, what it knows at each point of the code it emits (one
// X64CodeState, forked where code splits and joined where it meets: x64/code_state.h), and the
// block's exits.
//
// Block convention: a block is a System V function with no arguments. RBX holds the address of
// CpuContext (plus a bias that brings every field within an 8-bit displacement; the other
// process-wide variables the block reads are reached from it too) and R13 Program RAM's storage,
// for the whole block; R8D-R12D and R14D hold the guest registers the block caches
// (register_cache.cpp); EBP holds T (0 or 1) and R15 the chain's blocks left
// (the translator's chain.blocks_left, loaded by the frame's opening and stored back as it closes) wherever a
// block's body is entered, linked jumps included. The block saves these and keeps the stack
// 16-byte aligned at every call it makes. The frame's opening
// takes FRAME_ENTRY_BYTES: a linked exit jumps past it into the next block's body, keeping its own
// frame, which the next block's exit closes. The body starts by loading the cached registers and,
// where the block has one, with the check of its accesses' range (entry_check.cpp); when that
// check fails the block returns before it has changed anything.
//
// A call (BSR, JSR, BSRF) enters its target by a host call, 8 bytes of padding first, so that the
// RTS that comes back enters the code after it by the host's own return, which the host predicts:
// that code checks that the guest returned where the call would, and goes on as a linked exit to
// the return address. The calls made so far lie between RSP and the frame's stack pointer, which
// the frame's opening keeps in the ChainState; an RTS with none goes to the lookup, and every way
// back to core_run takes RSP back to the frame first.
//
// The guest pc is not advanced after each instruction: the compiler counts how far the pc in
// CpuContext lags behind and brings it up to date only where something can see it (a routine
// call, a report of a memory access, a block exit). Adding the lag keeps the top three bits the
// block was entered with, as the routines' own pc += 2 does.
#define XBYAK_NO_EXCEPTION
#include <xbyak/xbyak.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cpu/cpu_context.h"
#include "translator/x64/code_state.h"
#include "translator/block_cache.h"
#include "translator/block_plan.h"
#include "translator/block_record.h"

namespace talvo {

// Bytes of a block's opening, padded, so that every block's body starts at the same distance
// from the block's start.
constexpr size_t FRAME_ENTRY_BYTES = 64;

// The guest registers a block's inline code names, counted over its instructions, for the register
// cache (x64/register_cache.cpp).
struct RegisterUses {
    std::array<int, 16> inline_uses{};
    std::array<bool, 16> written{};  // by inline code; a routine's writes reach CpuContext itself
    // Whether the block's first use of the register writes it whole: its value at the entry is
    // never used, so it need not be loaded there.
    std::array<bool, 16> written_first{};
    std::array<bool, 16> seen{};
    int calls = 0;
    void count(const PlannedInstruction& in, bool inline_row);
};

// Which guest registers hold, at a point of a block, the value some guest register (their root)
// had where the block was entered plus a constant known at translation: what MOV Rm,Rn, ADD
// #imm,Rn, post-increments and pre-decrements leave (x64/entry_check.cpp). Any other write
// forgets the register.
class EntryValues {
public:
    struct Value {
        int8_t root;  // -1: not known
        int32_t offset;
    };
    EntryValues();
    Value of(uint32_t k) const { return values_[k]; }
    // Forgets every register whose root is not `root` (all of them for -1).
    void keep_only_root(int root);
    // Whether every register `expected` knows holds here what it says.
    bool serves(const EntryValues& expected) const;
    // What the instruction, translated inline or called as its routine, did to the registers.
    void after(const PlannedInstruction& in);
    // The access an inline row makes at a register plus a constant, as that register's value
    // before the instruction plus `offset`; false when the row makes none.
    static bool access(const PlannedInstruction& in, uint32_t* base, int32_t* offset, int* bytes);

private:
    std::array<Value, 16> values_;
};

// The accesses a block makes through registers of known root, gathered while the block is looked
// over: the root with the most of them, and the range of offsets from its entry value they span.
class EntryCheckScan {
public:
    void observe(const PlannedInstruction& in, bool inline_row);
    // False when no root has enough accesses to pay for a check at the entry.
    bool choose(int* root, int32_t* low, int32_t* high) const;
    // The registers' values where the next instruction observed runs.
    EntryValues& values() { return values_; }

private:
    struct Range {
        int count = 0;
        int64_t low = 0;
        int64_t high = 0;
    };
    EntryValues values_;
    std::array<Range, 16> ranges_{};
};

// A guest address for the memory fast path: a register plus a displacement, wrapping at 32 bits.
// The base is EDI or a host register that caches a guest register. When the address is a guest
// register plus a constant, `guest` names that register and `guest_offset` is the address less
// the register's value before the instruction (which may have moved it already, as @-Rn does).
struct GuestAddress {
    Xbyak::Reg32 base;
    uint32_t displacement = 0;
    int guest = -1;
    int32_t guest_offset = 0;
};

// A jump emitted before its target: a rel32 filled in by X64Compiler::land() where the target is
// emitted. Cheaper than an Xbyak label (a hash-map entry each), of which a block would need several
// per instruction.
struct X64ForwardJump {
    size_t end = 0;  // the offset just past the rel32 in the compiler's code; 0: none
};

// What the compiler decided for the block it translates, made anew for each block. What it knows
// at each point of the code it emits is the X64CodeState `state_`.
struct X64BlockState {
    X64BlockState(uint32_t pc, BlockKind kind, size_t start, size_t end)
        : pc_(pc), start_pc_(pc), segment_start_(pc), kind_(kind), code_start_(start), code_end_(end)
    {
        cache_slot_.fill(-1);
    }

    static constexpr int CACHE_SLOTS = X64CodeState::CACHE_SLOTS;
    std::array<int8_t, 16> cache_slot_{};  // per guest register: its slot, or -1
    std::array<uint8_t, CACHE_SLOTS> cached_guest_{};
    std::array<bool, CACHE_SLOTS> cached_written_{};  // whether the block's inline code may change it
    std::array<bool, CACHE_SLOTS> loaded_at_entry_{};
    int cached_count_ = 0;

    uint32_t pc_;  // the instruction being translated
    uint32_t start_pc_;
    // Where the first-tier block being translated starts: the block's start, or in a region the
    // start of the region's block being translated.
    uint32_t segment_start_;
    BlockKind kind_;
    size_t code_start_;  // the block's first byte and the end of its room, as offsets in the CodeBuffer
    size_t code_end_;
    uint32_t guest_bytes_ = 0;  // from segment_start_ to the end of the last instruction translated
    bool open_ = true;  // no exit has ended the block yet
    size_t current_ = 0;  // the plan's index of the instruction being translated
    // For the count of retired instructions at an exit: an instruction is being translated (not
    // the cut after it), and its delay slot has been.
    bool instruction_open_ = false;
    bool slot_translated_ = false;
    X64CodeState state_;
    EntryValues values_;           // before the instruction being translated
    int entry_root_ = -1;          // the root whose range is checked at the entry, or -1
    int32_t entry_low_ = 0;        // the range, as offsets from the root's entry value
    int32_t entry_high_ = 0;
    X64ForwardJump bail_;           // where a failed entry check goes
    // Where an exit back to the block's own start jumps, the cached registers kept: after their
    // loads, before the entry check. 0 until the body starts.
    size_t loop_start_ = 0;
    bool may_loop_ = false;         // the block ends in a branch that may go back to its start
    X64CodeState at_loop_start_;    // what the code there expects
    bool loops_to_itself_ = false;  // such an exit was made
    // A region: the blocks along the internal edges chosen by plan_region, one host function.
    bool region_ = false;
    size_t region_block_ = 0;  // the one being translated
    bool edge_ = false;        // its end went on into the next one
    // A run block that counts its entries: its heat slot.
    int32_t heat_slot_ = -1;
};

struct X64BufferCode;

// The compiler is made once for a CodeBuffer and reused for every block (restart): making an Xbyak
// code generator costs more than translating a short block.
class X64Compiler : public Xbyak::CodeGenerator, private X64BlockState {
public:
    // A compiler that writes into the whole of the CodeBuffer's writable view: its offsets are the
    // buffer's. `shared` is where the code its blocks share lies in that buffer.
    explicit X64Compiler(X64BufferCode& shared);
    // The same compiler, for the next block, which starts at the cursor.
    void restart(uint32_t pc, BlockKind kind, bool region = false, int32_t heat_slot = -1);
    // Whether it writes into the CodeBuffer as it is now (the buffer may have been mapped anew).
    bool writes_into_code_buffer() const;

    // The host registers that can cache guest registers (register_cache.cpp).
    using X64BlockState::CACHE_SLOTS;

    // Translates the whole block from its plan; returns its size in bytes.
    size_t translate();
    // The guest bytes the block was made from, from its start: its instructions, a delay slot and
    // the instructions fused with others included.
    uint32_t guest_bytes() const { return ranges_.empty() ? guest_bytes_ : ranges_.front().bytes; }
    // Every stretch of guest bytes the translation was made from, the first from its start.
    const std::vector<GuestRange>& guest_ranges() const { return ranges_; }
    // Instructions of this block (in a region: of the region's block being translated) translated
    // so far, fused ones included; pc() is the next.
    uint32_t instructions_so_far() const { return (pc_ - segment_start_) / 2; }
    // Guest instructions retired on the way to the exit being emitted: those before the one being
    // translated, that one (fused ones included) and its delay slot once translated.
    uint32_t retired_on_path() const
    {
        return instructions_so_far() + (instruction_open_ ? 1 : 0) + (slot_translated_ ? 1 : 0);
    }
    // Adds that many to the count of retired instructions, in blocks made while counting.
    void count_retired(uint32_t instructions);
    // While profiling: the exit's path, counted as it is taken (NO_PATH otherwise), and the call
    // of the host routine that tells its call or return, once pc and the registers are stored.
    uint32_t count_path(uint32_t instructions);
    bool path_tells(uint32_t path) const;
    void tell_path(uint32_t path);

    // The guest address of the instruction being translated.
    uint32_t pc() const { return pc_; }
    // Where Program RAM starts in the mirror the block's code runs in.
    uint32_t program_ram_mirror() const { return (start_pc_ & 0xE0000000) | PROGRAM_RAM_FIRST; }

    // Guest register k: the host register that caches it in this block, or its CpuContext field.
    const Xbyak::Operand& r(uint32_t k) const
    {
        return cache_slot_[k] >= 0 ? *cache32_[cache_slot_[k]] : static_cast<const Xbyak::Operand&>(r_fields_[k]);
    }
    const Xbyak::Operand& r_word(uint32_t k) const
    {
        return cache_slot_[k] >= 0 ? *cache16_[cache_slot_[k]] : static_cast<const Xbyak::Operand&>(r_word_fields_[k]);
    }
    // The other fields of CpuContext.
    Xbyak::Address sr() { return field(offsetof(CpuContext, sr)); }
    Xbyak::Address sr_byte() { return byte[rbx + disp(offsetof(CpuContext, sr))]; }
    Xbyak::Address gbr() { return field(offsetof(CpuContext, gbr)); }
    Xbyak::Address mach() { return field(offsetof(CpuContext, mach)); }
    Xbyak::Address macl() { return field(offsetof(CpuContext, macl)); }
    Xbyak::Address pr() { return field(offsetof(CpuContext, pr)); }
    Xbyak::Address ssr() { return field(offsetof(CpuContext, ssr)); }
    Xbyak::Address spc() { return field(offsetof(CpuContext, spc)); }
    Xbyak::Address guest_pc() { return field(offsetof(CpuContext, pc)); }
    Xbyak::Address fpul() { return field(offsetof(CpuContext, fpul)); }
    Xbyak::Address fpscr() { return field(offsetof(CpuContext, fpscr)); }
    // A process-wide variable (the stop flag, the ChainState) at its distance from CpuContext.
    Xbyak::RegExp near_cpu(const void* variable) const
    {
        const int64_t distance = reinterpret_cast<intptr_t>(variable) - (reinterpret_cast<intptr_t>(&cpu) + CPU_BIAS);
        if (distance != static_cast<int32_t>(distance)) {
            too_far_from_cpu();
        }
        return Xbyak::util::rbx + static_cast<int32_t>(distance);
    }
    [[noreturn]] static void too_far_from_cpu();
    // Where a jump's target waits while its delay slot runs.
    Xbyak::Address branch_target() const;
    // Slot n of the floating-point bank whose first slot is `bank` bytes into fp (0 or 64).
    // Those of banks in RAX and RDX, which the emitters use, are copied from operands built once.
    Xbyak::Address fp_slot(const Xbyak::Reg64& bank, uint32_t n)
    {
        if (bank.getIdx() == Xbyak::Operand::RAX) {
            return fp_slots_[0][n];
        }
        if (bank.getIdx() == Xbyak::Operand::RDX) {
            return fp_slots_[1][n];
        }
        return dword[rbx + bank + disp(offsetof(CpuContext, fp) + 4 * n)];
    }

    // The instruction `ahead` instructions after the one being translated, in the group of
    // instructions a shortcut translates with it (PlannedInstruction::fused).
    const PlannedInstruction& fused_instruction(int ahead) const { return plan_.planned(current_ + static_cast<size_t>(ahead)); }
    // Whether guest register k holds, before the instruction being translated, the value a MOV
    // #imm,Rk of this block gave it, translated inline with nothing but inline rows after it.
    bool set_by_immediate(uint32_t k, int32_t* value) const;
    int32_t pc_lag() const { return state_.pc_lag; }
    // A delay slot runs with pc on the slot: the lag takes in the branch before it.
    void pc_to_slot() { state_.pc_lag += 2; }
    // Emits the deferred pc update now.
    void sync_pc();

    // What the compiler knows at this point of the code (x64/code_state.h). Code that splits
    // forks it; the code emitted after a way that left (an exit, a jump elsewhere) resumes from
    // the fork; ways that meet are joined, checked.
    const X64CodeState& state() const { return state_; }
    X64CodeState fork() const { return state_.fork(); }
    void resume(const X64CodeState& at_fork) { state_ = at_fork; }
    // Emits what brings this way to `expected` (the pc, T, loads and stores of cached registers),
    // so that it may go on as code that expects that state once joined with it: what this way may
    // have done beyond that (a routine that may have run, a stored value forgotten) the join takes in.
    void bring_state_to(const X64CodeState& expected);
    // This way meets one that reached the code emitted next in state `other`.
    void join(const X64CodeState& other);

    // T (register_cache.cpp). While blocks run T lives in EBP, and SR's T bit is brought up to
    // date only where something else reads SR: before a routine call and on the way back to
    // core_run. After a call, T is in SR alone until it is loaded or set again.
    // The shared code is entered with T in EBP.
    void assume_t_in_ebp() { state_.t = {true, false}; }
    // A T producer sets T with SETcc on t_byte() (or a 0 or 1 moved into EBP) and then says so;
    // EBP holds 0 or 1 at every point of a block, so the byte is the whole register.
    const Xbyak::Reg8& t_byte() const { return bpl; }
    void t_set();
    // The same when T is the carry and CF is left as it was: a CF = T that follows at once (the
    // ROTCL after SHLL, the ADDC after ADDC) then needs no instruction.
    void t_set_from_carry();
    // A compare set T by SETcc on the flags' condition `condition` (an x86 condition code), which
    // still holds T right here.
    void t_also_in_flags(uint8_t condition)
    {
        state_.t_in_flags_at = getSize();
        state_.t_condition = condition;
    }
    bool t_in_flags() const { return state_.t_in_flags_at == getSize(); }
    uint8_t t_condition() const { return state_.t_condition; }
    // T = 0 or 1 (CLRT, SETT).
    void set_t_to(bool value);
    // CF = T, for ADDC, ROTCL and the like.
    void t_into_cf();
    // ZF = !T.
    void test_t();
    // Rn = T.
    void t_into(const Xbyak::Operand& to);
    // The instruction wrote SR whole, T included (DIV0S, RTE): EBP no longer holds T.
    void t_written_to_sr() { state_.t = {false, true}; }
    // DIV0U cleared Q, M and T in SR: T = 0 in EBP too, and Q ^ M known to be 0.
    void div0u_done()
    {
        mov(ebp, 0);
        state_.t = {true, true};
        state_.q_m_clear = true;
    }
    bool q_m_clear() const { return state_.q == X64CodeState::Q_IN_SR && state_.q_m_clear; }
    // SR's T bit = EBP, where it lags; for a routine that is about to read SR.
    void store_t();
    // EBP = SR's T bit, where it is not there already.
    void load_t();

    // Q (register_cache.cpp). DIV1 in line leaves Q out of SR: Q ^ M is then !T, which is what the
    // next DIV1 reads, so a division's steps, and whatever else comes between them that leaves T
    // and SR alone, need no read or write of SR. ROTCL Rk rotates that T into Rk, whose bit 0
    // then holds it. Q goes to SR before anything else reads or writes SR or changes where it
    // is kept, and at every exit.
    int8_t q_source() const { return state_.q; }
    // CF = Q ^ M right here, as DIV1 left it.
    bool q_in_cf() const { return state_.q == X64CodeState::Q_FROM_T && state_.q_in_cf_at == getSize(); }
    void q_left_by_div1()
    {
        state_.q = X64CodeState::Q_FROM_T;
        state_.q_in_cf_at = getSize();
        state_.q_in_dl_at = SIZE_MAX;
    }
    // DL = Q ^ M right here, as ROTCL left it.
    bool q_in_dl() const { return state_.q != X64CodeState::Q_IN_SR && state_.q_in_dl_at == getSize(); }
    // A DIV1 of Rm,Rn right here left what the next of the same takes (X64CodeState).
    bool in_division_chain(uint32_t m, uint32_t n) const
    {
        return state_.division_chain_at == getSize() && state_.chain_m == m && state_.chain_n == n;
    }
    void division_chain_here(uint32_t m, uint32_t n)
    {
        state_.division_chain_at = getSize();
        state_.chain_m = static_cast<uint8_t>(m);
        state_.chain_n = static_cast<uint8_t>(n);
    }
    // Whether the instruction after the one being translated, in the same block, is DIV1 Rm,Rn.
    bool next_is_div1(uint32_t m, uint32_t n);
    // T = !(Q ^ M) in EBP, as a DIV1 leaves it, but no flag holds Q ^ M.
    void q_left_in_t_only()
    {
        state_.q = X64CodeState::Q_FROM_T;
        state_.q_in_cf_at = SIZE_MAX;
        state_.q_in_dl_at = SIZE_MAX;
    }
    // CF = Q ^ M right here, as a ROTCL that leaves the flags alone found it after DIV1.
    bool q_in_cf_past_rotcl() const
    {
        return state_.q >= 0 && state_.q < X64CodeState::Q_FROM_T && state_.q_in_cf_at == getSize();
    }
    void q_rotated_into(uint32_t k, bool also_in_dl, bool still_in_cf = false)
    {
        state_.q = static_cast<int8_t>(k);
        state_.q_in_cf_at = still_in_cf ? getSize() : SIZE_MAX;
        state_.q_in_dl_at = also_in_dl ? getSize() : SIZE_MAX;
    }
    // A multiplication leaves MACL in EAX (and MACH in EDX): an STS right after takes it from there.
    bool macl_in_eax() const { return state_.macl_in_eax_at == getSize(); }
    bool mach_in_edx() const { return state_.mach_in_edx_at == getSize(); }
    void mac_left_in_registers(bool macl, bool mach)
    {
        state_.macl_in_eax_at = macl ? getSize() : SIZE_MAX;
        state_.mach_in_edx_at = mach ? getSize() : SIZE_MAX;
    }
    // SR's Q = Q, the state left as it is (for a routine about to read SR); using EAX, ECX and EDX.
    void q_into_sr();
    // The same, and from here on Q is in SR.
    void settle_q();

    // A call of the instruction's routine, which does the whole instruction.
    void call_routine(OpHandler routine, uint32_t opcode);
    // The same as the block's last instruction: the frame is gone before the routine is entered,
    // so the routine returns straight to the run loop.
    void ending_routine(OpHandler routine, uint32_t opcode);
    // A call of a host routine with the arguments already in place, direct when in reach: the
    // cached registers and T are stored before it and the registers loaded again after it, since
    // the routine may read and change them all; T is then in SR alone. A routine that never sets
    // the stop flag (`may_stop` false) leaves the exits after it free of the flag's check.
    void call_host_spilling(const void* routine, bool may_stop = true);

    // Leaves the block with pc advanced by the lag plus extra bytes: a successor known when the
    // block is made, so the exit can be linked to it.
    void exit_relative(int32_t extra, uint32_t return_address = 0);
    // How an exit to a target known only at run time finds the target's block.
    enum class IndirectWay : uint8_t {
        looked_up,  // the shared lookup of the Program RAM table
        returned,   // RTS: the host's return into the call's code, else the lookup
        cached,     // the target this exit last went to, else the lookup, which keeps the new one
    };
    // Leaves the block with pc already set to a target known only at run time: the cache is
    // looked up from here, and a translated target is entered directly. A call names its return
    // address (0: not a call).
    void exit_indirect(IndirectWay way, uint32_t return_address = 0);
    // The exits of the block that can be linked (none for a step block).
    const std::vector<ExitSite>& exits() const { return exits_; }
    // Translates the delay slot of the branch being translated into the block: the instruction the
    // plan pairs with it, translated with pc() on the slot while it is emitted.
    void translate_slot();

    // The block's entry: saves what the block uses and loads its pinned registers.
    void open_frame();
    // The code every block of the CodeBuffer shares, written at its start before its first block.
    void emit_shared_exits();

    using ForwardJump = X64ForwardJump;
    // x86 condition codes; `always` is a JMP.
    enum class When : uint8_t {
        below = 0x2, zero = 0x4, not_zero = 0x5, below_or_equal = 0x6, above = 0x7, sign = 0x8, always = 0xFF
    };
    ForwardJump jump_forward(When when);
    // The jump goes to the code emitted next.
    void land(ForwardJump jump);
    // One instruction done two ways: `usual` in line, and `other` when the condition `when` of
    // the flags just set holds, placed after the usual way and brought to the state the usual way
    // ends in before both go on.
    template <typename Usual, typename Other>
    void two_ways(When when, Usual usual, Other other);

    // The rare way through a memory access, placed after the block's last exit so that the common
    // way runs straight on: `entry` is landed there, the access made by the CodeBuffer's shared
    // access code (x64/memory.cpp), and the code jumps back to `resume`, an offset in the
    // compiler's code. At most COLD_PATH_BYTES of code.
    struct ColdAccess {
        ForwardJump entry;
        uint32_t resume = 0;
        uint32_t displacement = 0;  // the address: the base register + this
        int32_t field = NO_FIELD;   // a load's CpuContext field after `into`, as its distance from RBX
        uint8_t base = 0;           // host register indexes
        uint8_t value = 0;          // a store's value
        uint8_t into = 0;           // a load's register
        bool load = false;
        uint8_t bytes = 0;
        int32_t pc_lag = 0;  // where it branches off, set by add_cold_access
    };
    static constexpr int32_t NO_FIELD = INT32_MIN;
    // Takes the state it branches off in from the compiler's: the same where it resumes.
    void add_cold_access(const ColdAccess& access);
    static constexpr size_t COLD_PATH_BYTES = 96;
    static constexpr size_t BAIL_BYTES = 64;
    // Emits the cold paths added so far; translate() does it after the block's last exit.
    void emit_cold_paths();
    // Where the shared code at this offset of the CodeBuffer is written.
    const uint8_t* shared_code(uint32_t offset) const;
    // Where the code every block of the buffer shares lies.
    X64BufferCode& buffer_code() const { return shared_; }
    uint32_t buffer_offset() const;

    // Looks over the block's plan before translating it: up to its first row that ends a block,
    // and that row's delay slot. Chooses the registers to cache and the accesses to check at the
    // entry.
    void plan_block(bool (*has_emitter)(int row));
    // The shortcut that translates instructions after the plan's instruction k with it, chosen
    // once the registers to cache are: how many it takes (PlannedInstruction::fused).
    uint8_t fusion_at(size_t k);
    // A run of (ROTCL Rx; DIV1 Rm,Rn) pairs over distinct registers from k, at least this many
    // instructions long: how many instructions after k it takes (0: none). One call of the routine
    // that works the division out (division_run) then costs less than its steps.
    uint8_t division_run_at(size_t k);
    static constexpr int SHORTEST_DIVISION_CALL = 24;
    static constexpr int SHORTEST_INLINE_DIVISION_RUN = 6;
    // The register cache (x64/register_cache.cpp): which guest registers the block keeps in
    // host registers, chosen from the instructions the block is made of.
    // A block that branches back to its own start keeps them from pass to pass (loop_to_start).
    void choose_cached_registers(const RegisterUses& uses, bool whole_block_seen, bool loops);
    // Where the body starts: the cached registers whose entry value the block uses.
    void load_cached_registers_at_entry();
    // After a call: all of them.
    void load_cached_registers();
    // Those not valid here: their CpuContext fields still hold the guest's values.
    void load_invalid_cached_registers();
    // Before any call out and at every exit: CpuContext gets the cached values.
    void store_cached_registers();
    // Which guest register each cached host register holds, packed for the CodeBuffer's shared
    // code: 4 bits per slot, the number of slots in bits 28-30.
    uint32_t cached_register_map() const;
    // In shared code, which serves blocks of every map: stores or loads the host registers the map
    // in `map` names, using `scratch` and `count`.
    void store_registers_by_map(const Xbyak::Reg32& map, const Xbyak::Reg32& scratch, const Xbyak::Reg32& count);
    void load_registers_by_map(const Xbyak::Reg32& map, const Xbyak::Reg32& scratch, const Xbyak::Reg32& count);

    // Accesses checked at the entry (x64/entry_check.cpp). Where the block is entered, one check
    // covers the range that the accesses through registers of one root span; those accesses then
    // go to Program RAM's storage with no check of their own. When the check fails the block runs
    // nothing: it bails out to a checked block, made for the same pc.
    void choose_entry_check(const EntryCheckScan& scan);
    void open_entry_check();
    // Whether an access of `bytes` at `at` lies in the range checked at the entry.
    bool checked_at_entry(const GuestAddress& at, int bytes) const;
    // A store of `value`: when it is a long word in that range and `value` a cached guest
    // register, a load of the same long word that follows with no other store, no routine and no
    // change of that register between takes the value from the register.
    void note_store(const GuestAddress& at, int bytes, const Xbyak::Reg32& value);
    // The host register that holds the long word at `at`, or nullptr when it must be loaded.
    const Xbyak::Reg32* stored_value_at(const GuestAddress& at, int bytes) const;

private:
    static constexpr int CPU_BIAS = 128;
    static int disp(size_t offset) { return static_cast<int>(offset) - CPU_BIAS; }
    // Copied from operands built once: building one costs more than copying it.
    Xbyak::Address field(size_t offset) const { return context_fields_[offset / 4]; }

    void close_frame();
    void exit_block();
    // Whether an exit to `target` may go straight back to the block's own start.
    bool may_loop_to_start(uint32_t target) const;
    void loop_to_start(int32_t delta);
    // Whether a rel32 jump or call at the cursor reaches target from where the code runs.
    bool in_reach(const void* target) const;
    // Translates the plan's instruction k; returns how many of the plan's instructions it took.
    size_t emit_instruction(size_t k);
    // Whether Q may stay out of SR across the plan's instruction k and those fused with it.
    bool keeps_q(size_t k, bool inline_row) const;
    // The instructions of the plan's block, up to its exit or, in a region, its internal edge.
    void emit_block_body();
    // Room the code placed after the last exit takes, as far as it is known now.
    size_t cold_bytes() const;
    // Regions (x64/region.cpp): the blocks a region joins and the registers it caches over all of
    // them; false when the first block cannot start one (its end is not known from storage).
    bool plan_region(bool (*has_emitter)(int row));
    // Whether a way out of the block being translated to `target` goes on inside the region.
    bool continues_at(uint32_t target) const;
    // An internal edge into the region's next block: the chain's checks, which leave with the
    // registers stored and pc on the target, and no exit.
    void edge_to(uint32_t target);
    void take_region_edge(uint32_t target);
    // A way out of the block being translated (not a call) to `target` that goes on inside the
    // region by a jump: into a side trace not translated yet, or back into a block translated
    // already. False, and nothing emitted, where it cannot: the caller makes an exit.
    bool jump_inside_region(uint32_t target);
    // The region's block at `address` other than its start, or nullptr.
    struct RegionBlock;
    RegionBlock* region_block_at(uint32_t address);
    // The start of the block being translated, when it is a side trace's or one others jump to.
    bool enter_side_trace();
    void open_join_target(RegionBlock& block);
    // Whether the region goes on after the RTS ending the block being translated, at the return
    // address of a call it holds (plan_region), and that return behind its guard.
    bool region_return_expected() const
    {
        return region_ && region_block_ + 1 < region_blocks_.size() &&
               continues_at(region_blocks_[region_block_ + 1].start);
    }
    void guarded_return(uint32_t return_address);
    void guarded_call(uint32_t target, uint32_t return_address);
    void guarded_edge(const Xbyak::Address& holder, uint32_t target, IndirectWay way, uint32_t return_address);
    void emit_region_leaves();
    // A counting run block: the count at the body's start, which goes to the shared return once hot.
    void open_heat_count();
    bool counts_entries() const;
    // The block's terminal after its branch's emitter (x64/branch.cpp): the condition, the slot and
    // the exits of a linkable, loop-to-start or indirect terminal.
    void emit_terminal(const PlannedInstruction& branch);
    // An exit to a successor known now, as exit_relative from where the pc is.
    void exit_to(uint32_t target, uint32_t return_address = 0);
    // A way out that is no call: a jump inside the region where it can be, else an exit.
    void way_out_to(uint32_t target);
    // The instruction is done: pc += 2, deferred.
    void next() { state_.pc_lag += 2; }
    // Leaves by the jumps `leave(when)` emits unless a linked jump may be taken now: the chain has
    // blocks left and the stop flag is clear. Then takes one block of the chain.
    template <typename Leave>
    void chain_checks(Leave leave);
    // The same, each way out a jump forward, into `leave`; returns how many.
    size_t chain_checks_forward(std::array<ForwardJump, 3>* leave);
    // The chain's checks that leave to `leave`, which returns to core_run.
    void chain_checks_to(const uint8_t* leave);
    // Jumps to the shared return to core_run, which stores T from EBP and closes the frame.
    void leave_to_core_run();
    // Whether exits guess their target's block (translator/chain.h) and calls and returns go by
    // the host's: not in step blocks, which always go back to core_run, nor while profiling, whose
    // exits stay as they were.
    bool predicts_exits() const;
    // Before a call: when the calls made so far are many, they are forgotten (RSP back to the
    // frame), so that calls with no return cannot run the host stack down.
    ForwardJump limit_call_depth();
    void forget_calls(ForwardJump too_deep);
    size_t forget_calls_return_ = 0;
    // The host call into the target at the forward jump returned (a jmp rel32 emitted after the
    // code the RTS returns to).
    ForwardJump call_forward();
    void emit_return_landing(uint32_t return_address);
    // Enters the block whose handle is in EAX after the chain's checks, as a linked exit does;
    // a handle of 0 takes the jump `miss(When::zero)` emits.
    template <typename Miss>
    void enter_block_in_eax(Miss miss, uint32_t return_address = 0);
    void exit_by_host_return();
    void exit_through_site(uint32_t site, uint32_t return_address);

    static constexpr int MAX_SCANNED_INSTRUCTIONS = 256;
    static constexpr int MIN_USES_TO_CACHE = 3;
    // Registers no emitter uses otherwise. Every call stores them before and reloads them after
    // (R8-R11 do not survive a call, and a routine may change any guest register).
    const Xbyak::Reg32* const cache32_[CACHE_SLOTS] = {&r8d, &r9d, &r10d, &r11d, &r12d, &r14d};
    const Xbyak::Reg16* const cache16_[CACHE_SLOTS] = {&r8w, &r9w, &r10w, &r11w, &r12w, &r14w};
    // The instruction wrote these guest registers: their host registers hold them now.
    void cached_values_written_by(const PlannedInstruction& in);
    // Kept from block to block for what they have allocated.
    BlockPlan plan_;
    struct ColdPath {
        ColdAccess access;
        X64CodeState state;  // where it branches off and where it resumes
    };
    std::vector<ColdPath> cold_paths_;
    std::vector<ExitSite> exits_;
    // A region's blocks in the order they are translated: first its trace from the hot block,
    // each block going on into the next, then side traces, each entered only by a jump from a
    // block before it, at a way out that trace did not follow. A block ways later in the region
    // jump back to (a join) starts in a state they can all be brought to.
    struct RegionBlock {
        uint32_t start = 0;
        bool side_start = false;   // the first of a side trace: the block before does not go on into it
        bool join_target = false;  // ways translated after it may jump to it
        bool translated = false;
        size_t code = 0;        // where its code starts
        X64CodeState entry;     // what that code expects
        EntryValues values;     // and the registers' known values there
    };
    std::vector<RegionBlock> region_blocks_;
    // A jump into a side trace's first block, which is translated from the state it leaves.
    struct SideEntry {
        size_t block = 0;
        X64CodeState state;
        EntryValues values;
        ForwardJump jump;
    };
    std::vector<SideEntry> side_entries_;
    std::vector<GuestRange> ranges_;
    struct RegionLeave {
        std::array<ForwardJump, 3> jumps{};
        size_t count = 0;
        X64CodeState state;  // on the internal edge's target
    };
    std::vector<RegionLeave> region_leaves_;
    static constexpr size_t REGION_LEAVE_BYTES = 80;
    // The general registers' CpuContext fields as operands, dword and word, and every long word
    // of CpuContext, by its offset / 4.
    struct RegisterFields {
        std::vector<Xbyak::Address> dwords;
        std::vector<Xbyak::Address> words;
        std::vector<Xbyak::Address> context;
        std::array<std::vector<Xbyak::Address>, 2> fp_slots;  // [bank in RAX, in RDX][slot]
    };
    static const RegisterFields& register_fields();
    const std::vector<Xbyak::Address>& r_fields_;
    const std::vector<Xbyak::Address>& r_word_fields_;
    const std::vector<Xbyak::Address>& context_fields_;
    const std::array<std::vector<Xbyak::Address>, 2>& fp_slots_;
    X64BufferCode& shared_;

    // The instruction changed these registers: a stored value they held is no longer known.
    void forget_stored_value_in(const PlannedInstruction& in);
    void emit_bail();
};

template <typename Usual, typename Other>
void X64Compiler::two_ways(When when, Usual usual, Other other)
{
    const X64CodeState at_split = fork();
    const ForwardJump to_other = jump_forward(when);
    usual();
    const X64CodeState after = fork();
    const ForwardJump done = jump_forward(When::always);
    land(to_other);
    resume(at_split);
    other();
    bring_state_to(after);
    land(done);
    join(after);
}

// What the x86-64 backend keeps for the CodeBuffer it writes into: the compiler, reused from block to
// block, and where the code every block shares lies. Made anew when the buffer takes its first
// block, so that nothing of an emptied buffer's code is taken for this one's.
struct X64BufferCode {
    uint32_t shared_leave = 0;     // the return to core_run, T stored
    uint32_t shared_indirect = 0;  // the lookup of an indirect branch's target
    uint32_t shared_look_up_into_site = 0;  // the same, called, into the site at RCX
    uint32_t shared_hot = 0;  // a counting block's return once hot, before it changed anything
    std::array<std::array<uint32_t, 5>, 2> shared_access{};  // [load or store][bytes]
    // A block's opening, assembled for the first block and copied into the others while Program
    // RAM's storage stays where it is.
    std::array<uint8_t, FRAME_ENTRY_BYTES> opening{};
    const uint8_t* opening_ram = nullptr;
};
struct X64BufferRecord {
    std::optional<X64Compiler> compiler;  // kept while the buffer stays where it is
    X64BufferCode code;
};

// Translates the block of the record at the CodeBuffer's cursor and moves the cursor past it.
void x64_translate(X64BufferRecord& buffer, BlockRecord& record);
// Writes the code every block shares at the start of the empty buffer.
void x64_start_buffer(X64BufferRecord& buffer);
class Backend;
// Where the code the x86-64 backend's blocks share lies, for a compiler made outside it (tests).
X64BufferCode& x64_shared_code(Backend& x64);

// An inline emitter of a row of the instruction list: its instruction's code, the operands as the
// plan decoded them. The driver moves the pc past it.
using X64Emitter = void (*)(X64Compiler& c, const PlannedInstruction& in);


// The memory fast path (x64/memory.cpp). A load leaves the value, sign-extended as the guest
// does, in `to` (a register or a CpuContext field); a store takes its value from a register other
// than EAX, ECX, EDX and EDI, which the access uses.
void emit_load(X64Compiler& c, int bytes, const GuestAddress& at, const Xbyak::Operand& to);
void emit_store(X64Compiler& c, int bytes, const GuestAddress& at, const Xbyak::Reg32& value);
// The cold path of an access: through the CodeBuffer's shared access code.
void emit_cold_access(X64Compiler& c, const X64Compiler::ColdAccess& access);
// That shared code, for every kind of access, written at the CodeBuffer's start.
void emit_shared_accesses(X64Compiler& c);
// The address guest register k + displacement: k's host register when the block caches it, else
// EDI loaded with it. `moved` is how far this instruction has moved k already (-bytes for @-Rn).
GuestAddress register_address(X64Compiler& c, uint32_t k, uint32_t displacement = 0, int32_t moved = 0);

}  // namespace talvo
