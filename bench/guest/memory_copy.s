! Memory copies: 16 KiB copied word by word with post-increment loads, then back halfword by
! halfword with pre-decrement stores, many times over.
        .include "workload.inc"
        .text
        .global _start
_start:
        mov.l   passes, r4
pass:
        mov.l   source, r1
        mov.l   destination, r2
        mov.l   words, r3
copy_words:
        mov.l   @r1+, r0
        mov.l   r0, @r2
        dt      r3
        bf/s    copy_words
        add     #4, r2

        mov.l   destination_end, r1
        mov.l   source_end, r2
        mov.l   halfwords, r3
copy_back:
        add     #-2, r1
        mov.w   @r1, r0
        dt      r3
        bf/s    copy_back
        mov.w   r0, @-r2

        dt      r4
        bf      pass
        end_of_run

        .align  2
passes:          .long   200
words:           .long   4096
halfwords:       .long   8192
source:          .long   PROGRAM_RAM + 0x400000
source_end:      .long   PROGRAM_RAM + 0x404000
destination:     .long   PROGRAM_RAM + 0x500000
destination_end: .long   PROGRAM_RAM + 0x504000
