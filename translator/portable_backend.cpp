// The portable backend: a block is a list of {routine, argument} entries ended by a null routine,
// run by a loop. Most entries are an instruction's own routine with its opcode. The instructions
// that the x86-64 backend emits inline get routines here with the same effects, including the
// addresses fixed at translation time and the pc seen inside a JMP or JSR delay slot.

#include "memory/memory_access.h"
#include "translator/code_buffer.h"
#include "translator/portable_backend.h"
#include "translator/translation.h"

namespace {

// Values that an entry hands to the next one. A JMP's slot is never itself an inline JMP, so one
// of each is enough.
uint32_t jump_target = 0;
uint32_t literal_address = 0;

void append(OpHandler handler, uint32_t argument)
{
    const PortableEntry entry{handler, argument};
    code_buffer_append(&entry, sizeof entry);
}

void take_literal_address(uint32_t address) { literal_address = address; }

void load_literal_w(uint32_t op)
{
    cpu.r[field_n(op)] = sext16(read16(literal_address));
    cpu.pc += 2;
}

void load_literal_l(uint32_t op)
{
    cpu.r[field_n(op)] = read32(literal_address);
    cpu.pc += 2;
}

void store_pr(uint32_t value) { cpu.pr = value; }
void take_jump_target(uint32_t op) { jump_target = cpu.r[field_n(op)]; }
void jump_to_target(uint32_t) { cpu.pc = jump_target; }
void advance(uint32_t) { cpu.pc += 2; }

void open_block() {}
void close_block() { append(nullptr, 0); }
void call(OpHandler handler, uint32_t op) { append(handler, op); }
void ending_call(OpHandler handler, uint32_t op)
{
    append(handler, op);
    close_block();
}
void advance_pc() { append(advance, 0); }

// The routines of the inline forms have the effects the inline code must have.
void as_routine(uint32_t op) { append(interpreter_routine(op), op); }
void store(uint32_t op, int, bool) { as_routine(op); }
void load(uint32_t op, int, bool) { as_routine(op); }

void load_literal(uint32_t op, int bytes, uint32_t address)
{
    append(take_literal_address, address);
    append(bytes == 2 ? load_literal_w : load_literal_l, op);
}

void set_pr(uint32_t value) { append(store_pr, value); }
void jump_begin(uint32_t op) { append(take_jump_target, op); }
void jump_end() { append(jump_to_target, 0); }

void enter(const uint8_t* block)
{
    for (auto entry = reinterpret_cast<const PortableEntry*>(block); entry->handler != nullptr; entry++) {
        entry->handler(entry->argument);
    }
}

}  // namespace

const BlockEmitter portable_block_emitter = {
    open_block, close_block, call, ending_call, advance_pc, as_routine, as_routine, store, load, load_literal, set_pr,
    jump_begin, jump_end, enter,
};
