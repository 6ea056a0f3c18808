// The x86-64 block frame: every call a block makes, the block-ending tail call included, finds
// the stack 16-byte aligned as the System V ABI requires, and the block gives back the registers
// it used.
#include <gtest/gtest.h>

#include <cstdint>

#include "translator/translator_object.h"
#include "translator/translation.h"
#include "translator_machine.h"

#if TALVO_X86_64
#include "translator/x64/compiler.h"
#endif

namespace talvo {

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
    if (translator.code.cursor == 0) {
        translator.backend().start_buffer();  // the shared code that the load's slow path calls
    }
    translator.code.align(BLOCK_ALIGNMENT);
    const size_t start = translator.code.cursor;
    X64Compiler c(x64_shared_code(translator.backend()));
    c.restart(0x8C010000, BlockKind::run);
    c.open_frame();
    c.call_routine(check_stack, 0);
    c.mov(c.edi, 0xA5000000);  // an unmapped address: the load's slow path calls the routine
    emit_load(c, 4, {c.edi}, c.eax);
    c.call_routine(check_stack, 0);
    c.ending_routine(check_stack, 0);  // the block-ending thunk, entered as a tail call
    c.emit_cold_paths();               // where the load goes for an address outside Program RAM
    ASSERT_EQ(0, Xbyak::GetError());

    calls = 0;
    misaligned_calls = 0;
    reinterpret_cast<void (*)()>(const_cast<uint8_t*>(translator.code.exec + start))();
    EXPECT_EQ(3, calls);
    EXPECT_EQ(0, misaligned_calls);
}

}  // namespace

#endif

}  // namespace talvo
