! Small integer routines run from 0x8C010000 with R15 set to a stack and PR to a stop address.
! Results go to the table at RESULTS (0x8C020000), one 32-bit word each:
!   0..7    quotients of the divisions in DIVISIONS
!   8, 9    low and high word of the 64-bit negation of NEG_LOW:NEG_HIGH
!   10      MAC.W dot product of VEC_A and VEC_B (8 elements)
!   11      fib(15) computed recursively with a stack frame per call
        .text
        .global _start
_start:
        sts.l   pr,@-r15
        mov.l   results_addr,r10

        ! 32-bit unsigned divisions: one DIV0U, then 32 steps of ROTCL + DIV1.
        mov.l   divisions_addr,r11
        mov     #8,r12
1:      mov.l   @r11+,r4
        mov.l   @r11+,r5
        bsr     udiv32
        nop
        mov.l   r0,@r10
        add     #4,r10
        dt      r12
        bf      1b

        ! 64-bit negate with two NEGCs after CLRT.
        mov.l   neg_value_addr,r1
        mov.l   @r1+,r2              ! low
        mov.l   @r1,r3               ! high
        clrt
        negc    r2,r2
        negc    r3,r3
        mov.l   r2,@r10
        add     #4,r10
        mov.l   r3,@r10
        add     #4,r10

        ! MAC.W dot product.
        mov.l   vec_a_addr,r4
        mov.l   vec_b_addr,r5
        mov     #8,r6
        clrmac
2:      mac.w   @r4+,@r5+
        dt      r6
        bf      2b
        sts     macl,r0
        mov.l   r0,@r10
        add     #4,r10

        ! Recursive Fibonacci.
        mov     #15,r4
        bsr     fib
        nop
        mov.l   r0,@r10

        lds.l   @r15+,pr
        rts
        nop

! r4 / r5 (unsigned) -> r0
udiv32:
        mov     #0,r1
        div0u
        .rept 32
        rotcl   r4
        div1    r5,r1
        .endr
        rotcl   r4
        rts
        mov     r4,r0

! fib(r4) -> r0, saving PR, R8 and R9 in its frame
fib:
        mov     #2,r1
        cmp/ge  r1,r4
        bt      3f
        rts
        mov     r4,r0
3:      sts.l   pr,@-r15
        mov.l   r8,@-r15
        mov.l   r9,@-r15
        mov     r4,r8
        bsr     fib
        add     #-1,r4
        mov     r0,r9
        mov     r8,r4
        bsr     fib
        add     #-2,r4
        add     r9,r0
        mov.l   @r15+,r9
        mov.l   @r15+,r8
        lds.l   @r15+,pr
        rts
        nop

        .align 2
results_addr:   .long 0x8C020000
divisions_addr: .long divisions
neg_value_addr: .long neg_value
vec_a_addr:     .long vec_a
vec_b_addr:     .long vec_b

divisions:
        .long 100, 7
        .long 0xFFFFFFFF, 1
        .long 0xFFFFFFFF, 0xFFFFFFFF
        .long 0x80000000, 3
        .long 12345678, 1000
        .long 5, 10
        .long 0xDEADBEEF, 0x1234
        .long 0, 9
neg_value:
        .long 0x00000001, 0x00000000
vec_a:  .short 1, -2, 3, -4, 5, -6, 7, 32767
vec_b:  .short 8, 7, 6, 5, 4, 3, 2, 32767
