! Returns that do not match a call: recursion deeper than the profile's call stack, a tail call
! through JMP (the callee returns for its caller), and a callee that changes PR and so returns
! somewhere else.

        .text
        .align  1
        .global recurse
        .type   recurse, @function
! recurse(n): n levels deep through BSR; 8n + 4 instructions.
recurse:
        tst     r4, r4
        bt      7f
        sts.l   pr, @-r15
        bsr     recurse
        add     #-1, r4
        lds.l   @r15+, pr
7:      rts
        nop
        .size   recurse, . - recurse

        .global tail_entry
        .type   tail_entry, @function
tail_entry:
        mov.l   8f, r1
        jmp     @r1
        nop
        .align  2
8:      .long   tail_target
        .size   tail_entry, . - tail_entry

        .global tail_target
        .type   tail_target, @function
tail_target:
        mov     #7, r0
        rts
        nop
        .size   tail_target, . - tail_target

        .global rewrite_pr
        .type   rewrite_pr, @function
! Returns to main's `resumed`, not to its caller.
rewrite_pr:
        mov.l   9f, r1
        lds     r1, pr
        rts
        nop
        .align  2
9:      .long   resumed
        .size   rewrite_pr, . - rewrite_pr

        .global main
        .type   main, @function
main:
        sts.l   pr, @-r15
        mov.l   10f, r4
        bsr     recurse
        nop
        mov.l   11f, r1
        jsr     @r1
        nop
        bsr     rewrite_pr
        nop
        bra     main
        nop
resumed:
        lds.l   @r15+, pr
        rts
        mov     #0, r0
        .align  2
10:     .long   20000
11:     .long   tail_entry
        .size   main, . - main

        .section .note.GNU-stack, "", %progbits
