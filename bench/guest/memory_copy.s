! Memory copies: 16 KiB copied word by word with post-increment loads, then back halfword by
! halfword with pre-decrement stores, many times over.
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
        .word   0xFFFD

        .align  2
passes:          .long   200
words:           .long   4096
halfwords:       .long   8192
source:          .long   0x8C400000
source_end:      .long   0x8C404000
destination:     .long   0x8C500000
destination_end: .long   0x8C504000
