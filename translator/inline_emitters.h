#pragma once
// The instructions translated into code of their own instead of a call of their routine: the
// common MOV forms, NOP, and JMP and JSR with their delay slot in the same block.
#include <cstdint>

#include "cpu/cpu_context.h"

void emit_mov(uint32_t opcode);
void emit_mov_imm(uint32_t opcode);
void emit_mov_b_store(uint32_t opcode);
void emit_mov_w_store(uint32_t opcode);
void emit_mov_l_store(uint32_t opcode);
void emit_mov_b_load(uint32_t opcode);
void emit_mov_w_load(uint32_t opcode);
void emit_mov_l_load(uint32_t opcode);
void emit_mov_b_predec(uint32_t opcode);
void emit_mov_w_predec(uint32_t opcode);
void emit_mov_l_predec(uint32_t opcode);
void emit_mov_b_postinc(uint32_t opcode);
void emit_mov_w_postinc(uint32_t opcode);
void emit_mov_l_postinc(uint32_t opcode);
void emit_mov_w_load_pc(uint32_t opcode);
void emit_mov_l_load_pc(uint32_t opcode);
void emit_nop(uint32_t opcode);
void emit_jmp(uint32_t opcode);
void emit_jsr(uint32_t opcode);

// A block-ending instruction met in the delay slot of a JMP or JSR: it runs as the interpreter
// runs a slot (pc moved to the slot, then its routine), without ending the block, so that the
// JMP's own end follows and the host stack stays balanced.
void emit_ending_instruction_in_slot(OpHandler handler, uint32_t opcode);
