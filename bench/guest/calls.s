! Calls and returns: a recursive Fibonacci with a stack frame per call (PR and registers saved
! with pre-decrement stores, restored with post-increment loads), entered through JSR.
        .include "workload.inc"
        .text
        .global _start
_start:
        mov.l   stack_top, r15
        mov.l   rounds, r9
        mov.l   fib_address, r11
        mov     #0, r10
round:
        jsr     @r11
        mov     #20, r4
        add     r0, r10
        dt      r9
        bf      round
        end_of_run

fib:
        mov     #2, r1
        cmp/ge  r1, r4          ! T = (n >= 2)
        bt      fib_recurse
        rts
        mov     r4, r0
fib_recurse:
        sts.l   pr, @-r15
        mov.l   r8, @-r15
        mov.l   r4, @-r15
        bsr     fib
        add     #-1, r4
        mov     r0, r8
        mov.l   @r15, r4
        bsr     fib
        add     #-2, r4
        add     r8, r0
        mov.l   @r15+, r4
        mov.l   @r15+, r8
        lds.l   @r15+, pr
        rts
        nop

        .align  2
stack_top:      .long   PROGRAM_RAM + 0x900000
rounds:         .long   40
fib_address:    .long   fib
