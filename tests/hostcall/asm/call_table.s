! Makes the host calls of a table with TRAPA #34 and keeps each one's R0 and R1 in the result
! area, then exits with a status. The test patches the image: the count at 0x80, the exit
! status at 0x84, the table's rows (R4, R5, R6, R7) from 0x100, strings from 0x800.
        .text
        .global _start
_start:
        mov.l   table, r8
        mov.l   results, r9
        mov.l   count, r10
next:
        tst     r10, r10
        bt      done
        mov.l   @r8+, r4
        mov.l   @r8+, r5
        mov.l   @r8+, r6
        mov.l   @r8+, r7
        trapa   #34
        mov.l   r0, @r9
        mov.l   r1, @(4,r9)
        add     #8, r9
        bra     next
        add     #-1, r10
done:
        mov     #1, r4
        mov.l   status, r5
        trapa   #34
        .word   0xFFFD          ! reached only when the exit call was not served

        .org    0x80
count:  .long   0
status: .long   0
table:  .long   0x8C010100
results: .long  0x8C800000

        .org    0xFFC
        .long   0
