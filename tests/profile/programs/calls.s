! Known costs for the profile: count_loop(n) retires 3n + 3 instructions; caller_a calls it five
! times with n = 10 through BSR, caller_b three times with n = 20 through JSR; main calls caller_a
! through BSR and caller_b through BSRF.

        .text
        .align  1
        .global count_loop
        .type   count_loop, @function
count_loop:
        mov     r4, r1
1:      add     #1, r2
        dt      r1
        bf      1b
        rts
        nop
        .size   count_loop, . - count_loop

        .global caller_a
        .type   caller_a, @function
caller_a:
        sts.l   pr, @-r15
        mov     #5, r9
2:      mov     #10, r4
        bsr     count_loop
        nop
        dt      r9
        bf      2b
        lds.l   @r15+, pr
        rts
        nop
        .size   caller_a, . - caller_a

        .global caller_b
        .type   caller_b, @function
caller_b:
        sts.l   pr, @-r15
        mov.l   3f, r10
        mov     #3, r9
4:      mov     #20, r4
        jsr     @r10
        nop
        dt      r9
        bf      4b
        lds.l   @r15+, pr
        rts
        nop
        .align  2
3:      .long   count_loop
        .size   caller_b, . - caller_b

        .global main
        .type   main, @function
main:
        sts.l   pr, @-r15
        bsr     caller_a
        nop
        mov.l   6f, r0
5:      bsrf    r0
        nop
        lds.l   @r15+, pr
        rts
        mov     #0, r0
        .align  2
6:      .long   caller_b - (5b + 4)
        .size   main, . - main

        .section .note.GNU-stack, "", %progbits
