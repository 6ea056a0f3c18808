#pragma once
// What the emitters share while a block is being translated, and the record of routines through
// which each backend writes its blocks.
#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu/cpu_context.h"
#include "cpu/decode_tree.h"
#include "translator/block_cache.h"

// Appends the code of one guest instruction at the CodeBuffer cursor; may clear block_continue.
using OpEmitter = void (*)(uint32_t opcode);
constexpr OpEmitter no_inline = nullptr;

extern const std::array<DecodeTable<OpEmitter>, TABLE_COUNT> emitter_tree;

// The guest address of the instruction being translated.
extern uint32_t translate_pc;
// 1 while the block being translated is still open.
extern uint8_t block_continue;
// True while the delay slot of a JMP or JSR is being translated into the JMP's block.
extern bool translating_delay_slot;

// Dispatches the opcode through the emitter tree.
void emit_instruction(uint32_t opcode);
// translate_pc += 2, then the instruction there is translated into the current block.
void emit_delay_slot();
// Closes the block being translated: its return, and block_continue = 0.
void end_block();
// Translates the block that starts at pc into the CodeBuffer (emptying a full buffer first) and
// enters it in the BlockCache.
BlockHandle translate_block(uint32_t pc, BlockKind kind);
// The interpreter routine of an opcode (illegal_opcode for an illegal one).
OpHandler interpreter_routine(uint32_t opcode);

// How a backend writes blocks. Every routine appends at the CodeBuffer cursor. The translator
// checks the room before each instruction, so a routine may assume BLOCK_INSTRUCTION_ROOM bytes.
struct BlockEmitter {
    void (*open_block)();   // at a cursor aligned to BLOCK_ALIGNMENT
    void (*close_block)();  // the block's return
    // Calls the routine with the opcode: the routine does the whole instruction.
    void (*call)(OpHandler handler, uint32_t opcode);
    // The same call as the block's last instruction, with the block's return.
    void (*ending_call)(OpHandler handler, uint32_t opcode);
    void (*advance_pc)();                   // pc += 2
    void (*move)(uint32_t opcode);            // MOV Rm,Rn
    void (*move_immediate)(uint32_t opcode);  // MOV #imm,Rn
    void (*store)(uint32_t opcode, int bytes, bool predecrement);    // MOV.x Rm,@Rn / @-Rn
    void (*load)(uint32_t opcode, int bytes, bool postincrement);    // MOV.x @Rm,Rn / @Rm+,Rn
    void (*load_literal)(uint32_t opcode, int bytes, uint32_t address);  // MOV.x @(disp,PC),Rn
    void (*set_pr)(uint32_t value);
    // Keeps Rn of a JMP or JSR as the target across the delay slot; jump_end sets pc to it.
    void (*jump_begin)(uint32_t opcode);
    void (*jump_end)();
    // Runs a block that starts at this address of the CodeBuffer; null where a block is a host
    // function that the run loop calls itself.
    void (*enter)(const uint8_t* block);
};

extern const BlockEmitter portable_block_emitter;
#if TALVO_X86_64
extern const BlockEmitter x64_block_emitter;
#endif

// The backend of blocks translated from now on.
extern const BlockEmitter* block_emitter;

// Bytes one guest instruction may take in a block, a JMP or JSR with its slot and the block's
// return included, in either backend (the largest takes well under half of this).
constexpr size_t BLOCK_INSTRUCTION_ROOM = 256;
// Blocks start on a cache line of their own: writing a new block then never touches a line of
// code that has just run, which the processor would have to discard and fetch again.
constexpr size_t BLOCK_ALIGNMENT = 64;
// Room a new block needs at its start: its opening plus one instruction, with alignment.
constexpr size_t BLOCK_START_ROOM = 2 * BLOCK_INSTRUCTION_ROOM;
