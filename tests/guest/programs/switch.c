/* Switch tables: a bytecode machine whose dispatch is a dense switch (a jump table), a sparse
   switch (a compare tree), and a switch over characters. */
#include "talvo_guest.h"

enum { OP_PUSH, OP_ADD, OP_SUB, OP_MUL, OP_DUP, OP_SWAP, OP_JNZ, OP_DEC, OP_DROP, OP_OVER, OP_XOR, OP_SHL, OP_HALT };

/* Runs a program until OP_HALT, returning the top of the stack, or until an unknown opcode,
   returning -1. OP_PUSH and OP_JNZ take the following word as an operand. Programs must keep the
   stack within its 32 slots and leave a value on it for OP_HALT. */
static int32_t run(const int32_t* code)
{
    uint32_t stack[32];  /* unsigned: the arithmetic wraps on every host alike */
    int sp = 0;
    int pc = 0;
    for (;;) {
        switch (code[pc++]) {
        case OP_PUSH: stack[sp++] = (uint32_t)code[pc++]; break;
        /* After the decrement, stack[sp] is the popped right operand and stack[sp - 1] the left
           one, which takes the result. OP_SUB therefore turns 9 4 into 5. */
        case OP_ADD: sp--; stack[sp - 1] += stack[sp]; break;
        case OP_SUB: sp--; stack[sp - 1] -= stack[sp]; break;
        case OP_MUL: sp--; stack[sp - 1] *= stack[sp]; break;
        case OP_DUP: stack[sp] = stack[sp - 1]; sp++; break;
        case OP_SWAP: { const uint32_t t = stack[sp - 1]; stack[sp - 1] = stack[sp - 2]; stack[sp - 2] = t; break; }
        /* The target is read before the test, so pc is already past it when the jump is not taken.
           Targets are absolute indexes into code. */
        case OP_JNZ: { const int32_t target = code[pc++]; if (stack[--sp] != 0) pc = target; break; }
        case OP_DEC: stack[sp - 1]--; break;
        case OP_DROP: sp--; break;
        case OP_OVER: stack[sp] = stack[sp - 2]; sp++; break;
        case OP_XOR: sp--; stack[sp - 1] ^= stack[sp]; break;
        /* The mask keeps the count within 0 to 31; shifting a 32-bit value by 32 or more is
           undefined in C. */
        case OP_SHL: sp--; stack[sp - 1] <<= (stack[sp] & 31); break;
        case OP_HALT: return (int32_t)stack[sp - 1];
        default: return -1;
        }
    }
}

static int sparse(uint32_t x)
{
    switch (x) {
    case 1: return 10;
    case 10: return 20;
    case 100: return 30;
    case 1000: return 40;
    case 4096: return 50;
    case 65537: return 60;
    case 0xDEADBEEF: return 70;
    default: return (int)(x & 7);
    }
}

static int classify(char c)
{
    switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u': return 1;
    case ' ': case '\t': case '\n': return 2;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': return 3;
    case '.': case ',': case '!': case '?': return 4;
    default: return 0;
    }
}

int main(void)
{
    /* Factorial of 10 by a loop: acc n -> acc*n n-1, until n is 0. */
    static const int32_t factorial[] = {OP_PUSH, 1, OP_PUSH, 10,
                                        /* 4: */ OP_DUP, OP_JNZ, 9, OP_DROP, OP_HALT,
                                        /* 9: */ OP_SWAP, OP_OVER, OP_MUL, OP_SWAP, OP_DEC, OP_PUSH, 1, OP_JNZ, 4};
    /* One round turns 1 10 into 10 9. At n = 0 the first OP_JNZ falls through, OP_DROP removes n
       and 3628800 is returned. The closing OP_PUSH 1, OP_JNZ 4 is an unconditional jump. */
    result_line_dec("factorial", run(factorial));
    /* A mixing loop of 200 rounds. */
    static const int32_t mixer[] = {OP_PUSH, 7, OP_PUSH, 200,
                                    /* 4: */ OP_DUP, OP_JNZ, 9, OP_DROP, OP_HALT,
                                    /* 9: */ OP_SWAP, OP_DUP, OP_PUSH, 5, OP_SHL, OP_XOR, OP_PUSH, 12345, OP_ADD,
                                    OP_PUSH, 3, OP_MUL, OP_SWAP, OP_DEC, OP_PUSH, 1, OP_JNZ, 4};
    /* A round maps x to ((x ^ (x << 5)) + 12345) * 3, wrapping at 32 bits: 7 becomes 231, then
       12576, then 37728. */
    result_line_dec("mixer", run(mixer));
    static const int32_t bad[] = {OP_PUSH, 1, 99};
    result_line_dec("bad opcode", run(bad));

    int total = 0;
    for (uint32_t x = 0; x < 70000; x += 3) total += sparse(x);
    /* None of the listed case values is a multiple of 3, so the loop above reaches just the
       default. These calls add the 280 from the named cases. */
    total += sparse(0xDEADBEEF) + sparse(65537) + sparse(4096) + sparse(1000) + sparse(100) + sparse(10) + sparse(1);
    result_line_dec("sparse", total);

    const char* text = "the quick brown fox, 42 times!\tjumps over the lazy dog 7.\n";
    int counts[5] = {0, 0, 0, 0, 0};
    /* classify returns 0 to 4, which makes its result a valid index into counts. */
    for (const char* p = text; *p; p++) counts[classify(*p)]++;
    for (int i = 0; i < 5; i++) result_line_dec("class", counts[i]);
    return 0;
}
