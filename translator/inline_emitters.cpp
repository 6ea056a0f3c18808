#include "translator/inline_emitters.h"

#include "cpu/ops.h"
#include "translator/translation.h"

void emit_mov(uint32_t op) { block_emitter->move(op); }
void emit_mov_imm(uint32_t op) { block_emitter->move_immediate(op); }

void emit_mov_b_store(uint32_t op) { block_emitter->store(op, 1, false); }
void emit_mov_w_store(uint32_t op) { block_emitter->store(op, 2, false); }
void emit_mov_l_store(uint32_t op) { block_emitter->store(op, 4, false); }
void emit_mov_b_load(uint32_t op) { block_emitter->load(op, 1, false); }
void emit_mov_w_load(uint32_t op) { block_emitter->load(op, 2, false); }
void emit_mov_l_load(uint32_t op) { block_emitter->load(op, 4, false); }
void emit_mov_b_predec(uint32_t op) { block_emitter->store(op, 1, true); }
void emit_mov_w_predec(uint32_t op) { block_emitter->store(op, 2, true); }
void emit_mov_l_predec(uint32_t op) { block_emitter->store(op, 4, true); }
void emit_mov_b_postinc(uint32_t op) { block_emitter->load(op, 1, true); }
void emit_mov_w_postinc(uint32_t op) { block_emitter->load(op, 2, true); }
void emit_mov_l_postinc(uint32_t op) { block_emitter->load(op, 4, true); }

// The literal's address is fixed from the instruction's own address when the block is made; the
// literal itself is read each time the block runs.
void emit_mov_w_load_pc(uint32_t op) { block_emitter->load_literal(op, 2, translate_pc + 4 + field_imm8(op) * 2); }
void emit_mov_l_load_pc(uint32_t op)
{
    block_emitter->load_literal(op, 4, (translate_pc & 0xFFFFFFFC) + 4 + field_imm8(op) * 4);
}

void emit_nop(uint32_t) { block_emitter->advance_pc(); }

void emit_ending_instruction_in_slot(OpHandler handler, uint32_t op)
{
    block_emitter->advance_pc();
    block_emitter->call(handler, op);
}

// The target is read before the slot runs; while the slot's code runs pc still holds the jump's
// own address, and the slot's own pc += 2 is overwritten by the target at the end.
void emit_jmp(uint32_t op)
{
    if (translating_delay_slot) {
        emit_ending_instruction_in_slot(op_jmp, op);
        return;
    }
    block_emitter->jump_begin(op);
    emit_delay_slot();
    block_emitter->jump_end();
    end_block();
}

void emit_jsr(uint32_t op)
{
    if (translating_delay_slot) {
        emit_ending_instruction_in_slot(op_jsr, op);
        return;
    }
    block_emitter->set_pr(translate_pc + 4);
    block_emitter->jump_begin(op);
    emit_delay_slot();
    block_emitter->jump_end();
    end_block();
}
