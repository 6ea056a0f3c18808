! Integer arithmetic in a counted loop: register moves, immediates, adds, logic and shifts.
        .include "workload.inc"
        .text
        .global _start
_start:
        mov.l   iterations, r4
        mov     #0, r1
        mov     #1, r2
        mov     #3, r3
loop:
        add     r2, r1
        xor     r1, r3
        mov     r3, r5
        shlr2   r5
        add     #7, r3
        sub     r5, r1
        mov     r1, r6
        shll    r6
        or      r6, r2
        and     r3, r2
        mov     #-5, r7
        add     r7, r2
        extu.w  r2, r2
        dt      r4
        bf      loop
        end_of_run

        .align  2
iterations:     .long   2000000
