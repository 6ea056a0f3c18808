#pragma once
// The inline data moves of the x86-64 backend.
#include <cstdint>

void x64_move(uint32_t opcode);
void x64_move_immediate(uint32_t opcode);
void x64_store(uint32_t opcode, int bytes, bool predecrement);
void x64_load(uint32_t opcode, int bytes, bool postincrement);
void x64_load_literal(uint32_t opcode, int bytes, uint32_t address);
