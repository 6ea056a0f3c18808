// The x86-64 block frame: every call a block makes, inside a JMP's slot too, finds the stack
// 16-byte aligned as the System V ABI requires, and the block gives back the registers it used.
#include <gtest/gtest.h>

#include <cstdint>

#include "translator/code_buffer.h"
#include "translator/translation.h"
#include "translator_machine.h"

#if TALVO_X86_64

namespace {

int calls = 0;
int misaligned_calls = 0;

// With a frame pointer, the frame address is the entry stack pointer less the pushed RBP; an
// aligned call therefore gives a multiple of 16.
__attribute__((noinline)) void check_stack(uint32_t)
{
    calls++;
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) % 16 != 0) {
        misaligned_calls++;
    }
}

class X64Block : public TranslatorMachine {};

TEST_F(X64Block, EveryCallFindsTheStackAligned)
{
    set_translator_backend(TranslatorBackend::x86_64);
    const BlockEmitter& emitter = x64_block_emitter;
    code_buffer_align(BLOCK_ALIGNMENT);
    const size_t start = code_buffer.cursor;
    emitter.open_block();
    emitter.call(check_stack, 0);
    emitter.jump_begin(0x412B);  // JMP @R1
    emitter.call(check_stack, 0);
    emitter.load(0x6232, 4, false);  // MOV.L @R3,R2 in the slot
    emitter.call(check_stack, 0);
    emitter.jump_end();
    emitter.ending_call(check_stack, 0);  // the block-ending thunk, entered as a tail call

    calls = 0;
    misaligned_calls = 0;
    cpu.r[1] = 0x8C020000;
    cpu.r[3] = 0x8C800000;
    reinterpret_cast<void (*)()>(code_buffer.base + start)();
    EXPECT_EQ(4, calls);
    EXPECT_EQ(0, misaligned_calls);
    EXPECT_EQ(0x8C020000u, cpu.pc);
}

}  // namespace

#endif
