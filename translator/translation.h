#pragma once
// What the run loop and the two backends share: the rows of the instruction list as the
// translator sees them, and the interface through which each backend translates and runs blocks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "cpu/cpu_context.h"
#include "cpu/decode_tree.h"
#include "translator/block_cache.h"
#include "translator/block_record.h"
#include "translator/code_buffer.h"
#include "translator/translator.h"

namespace talvo {

// Per opcode, its row of the instruction list or -1, read from the layout the interpreter tree is
// built from. Made as the program is compiled: a run pays nothing for it but the pages it reads.
extern const std::array<int16_t, 0x10000> instruction_row_table;
// The row of the instruction list an opcode belongs to, or -1 when it is illegal. Both backends
// look rows up here, often several times an instruction, so it is a table.
inline int instruction_row(uint32_t opcode) { return instruction_row_table[opcode & 0xFFFF]; }
// The interpreter routine of a row.
OpHandler row_routine(int row);
// The opcode at a guest address when it lies in storage, else -1. For looking ahead over code:
// it reads nothing through a row's handler, which would report an unmapped fetch a second time
// (the translation or the routine reads it again) or touch a device.
int32_t opcode_in_storage(uint32_t address);
// Whether the instruction at this address may be translated as the delay slot of the branch
// before it: it lies in storage, is legal and does not end a block. Otherwise the branch is
// translated as a call of its routine, which runs the slot as the interpreter does.
bool slot_translatable_at(uint32_t address);

// Whether a block that holds `instructions` instructions so far ends before the next one, at pc,
// though that one does not end a block: the cap on a block's length that tests set, a breakpoint
// at pc (or on the delay slot of a branch there). A block cut there ends with pc on that
// instruction, and the next block starts at it.
bool block_ends_before(uint32_t pc, uint32_t instructions);

// Guest instructions a block-ending routine retires itself: none for an illegal opcode, one
// otherwise. A delayed branch's routine runs its slot through interp_step, which counts the slot.
uint32_t instructions_run_by(uint32_t opcode);

// Whether blocks translated now check interrupt_request at every exit that goes on to another
// block (set_interruptible_runs).
bool runs_are_interruptible();

// How a backend translates and runs blocks. The translator owns one of each and tells the one
// making blocks what happens to the buffer and the links; a backend keeps only what it knows of
// the code in the buffer.
class Backend {
public:
    virtual ~Backend() = default;
    // Host code, run from the buffer's executable view, or data that enter() reads.
    virtual CodeMemory memory() const = 0;
    // Translates the block that starts at record.pc, of record.kind, at the CodeBuffer cursor,
    // which is aligned to BLOCK_ALIGNMENT and has at least BLOCK_START_ROOM bytes of room, and
    // moves the cursor past it. Fills in the guest bytes it was made from and its linkable exits.
    virtual void translate(BlockRecord& record) = 0;
    // For a backend of data blocks, the routine that runs a block starting at an address of the
    // CodeBuffer (null for host code, which the run loop calls itself). A plain routine, so that
    // the run loop's call costs no more than a call: a block may take a few nanoseconds.
    using DataBlockRun = void (*)(const uint8_t* block);
    virtual DataBlockRun data_block_run() const { return nullptr; }
    // The CodeBuffer is empty and about to take its first block: code its blocks share goes first.
    virtual void start_buffer() {}
    // Points an exit at the body of the block `to`, or back at its return to core_run.
    virtual void link(const ExitSite& exit, BlockHandle to) { (void)exit, (void)to; }
    virtual void unlink(const ExitSite& exit) { (void)exit; }
    // Points a run block's jump at its bail site to the checked block made for it, or back.
    virtual void link_bail(uint32_t site, BlockHandle checked) { (void)site, (void)checked; }
    virtual void unlink_bail(uint32_t site) { (void)site; }
};

std::unique_ptr<Backend> make_portable_backend();
#if TALVO_X86_64
std::unique_ptr<Backend> make_x64_backend();
#endif

// Counts a block exit pointed straight at its successor, a jump back to the block's own start
// included (for translator_counts).
void count_exit_linked();
void count_registers_cached(int registers);
void count_shortcut(Shortcut shortcut);

// Drops every translation: records, links, the BlockCache and the CodeBuffer's contents.
void drop_translations();
// While watchpoints are set, blocks are made by the portable backend, whose accesses all go
// through the access routines (x86-64 code reaches Program RAM directly) and which end a block
// after any access that set the stop flag. Drops every translation.
void use_watch_backend(bool watching);

// Bytes one guest instruction may take in a block, a branch with its delay slot and the block's
// exits included, in either backend (the largest takes well under half of this).
constexpr size_t BLOCK_INSTRUCTION_ROOM = 1024;
// Blocks start on a cache line of their own: writing a new block then never touches a line of
// code that has just run, which the processor would have to discard and fetch again.
constexpr size_t BLOCK_ALIGNMENT = 64;
// Room a new block needs at its start: its opening plus one instruction, with alignment.
constexpr size_t BLOCK_START_ROOM = 2 * BLOCK_INSTRUCTION_ROOM;
// Room a region is made in only: it holds several blocks.
constexpr size_t REGION_START_ROOM = 64 * BLOCK_INSTRUCTION_ROOM;

}  // namespace talvo
