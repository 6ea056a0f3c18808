! Data-dependent branches: a four-way choice on the low bits of a counter, with conditional
! branches, delayed conditional branches and unconditional branches.
        .include "workload.inc"
        .text
        .global _start
_start:
        mov.l   iterations, r4
        mov     #0, r1
        mov     #0, r5
        mov     #0, r6
        mov     #0, r7
        mov     #0, r8
loop:
        mov     r1, r0
        and     #3, r0
        cmp/eq  #0, r0
        bt      case0
        cmp/eq  #1, r0
        bt/s    case1
        add     #1, r5
        bra     next
        add     #2, r6
case0:
        bra     next
        add     #3, r7
case1:
        add     #4, r8
next:
        add     #1, r1
        dt      r4
        bf      loop
        end_of_run

        .align  2
iterations:     .long   1500000
