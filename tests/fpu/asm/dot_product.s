! Inner products of three pairs of 4-vectors with FIPR; the results go to 0x8C020000 onwards.
    .text
    .global _start
_start:
    mov     #0, r0
    lds     r0, fpscr           ! single precision, round to nearest, 32-bit moves
    mova    vectors, r0
    mov     r0, r1
    mov.l   out_address, r2
    mov     #3, r3
next_pair:
    fmov.s  @r1+, fr0
    fmov.s  @r1+, fr1
    fmov.s  @r1+, fr2
    fmov.s  @r1+, fr3
    fmov.s  @r1+, fr4
    fmov.s  @r1+, fr5
    fmov.s  @r1+, fr6
    fmov.s  @r1+, fr7
    fipr    fv0, fv4            ! fr7 := fv0 . fv4
    fmov.s  fr7, @r2
    dt      r3
    bf/s    next_pair
    add     #4, r2
    rts
    nop

    .align 2
out_address:
    .long   0x8C020000
vectors:
    .float  1.0, 2.0, 3.0, 4.0
    .float  5.0, 6.0, 7.0, 8.0
    .float  0.5, -1.5, 2.0, 0.25
    .float  4.0, 2.0, -1.0, 8.0
    .float  3.0, 4.0, 0.0, 0.0
    .float  3.0, 4.0, 12.0, 0.0
