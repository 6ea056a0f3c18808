! Double-precision arithmetic through 64-bit pair moves (SZ = 1, PR = 1). Doubles are kept in
! memory high word first. Results go to 0x8C020000 onwards.
    .text
    .global _start
_start:
    mov.l   fpscr_double, r0
    lds     r0, fpscr
    mova    constants, r0
    mov     r0, r1
    mov.l   out_address, r2
    fmov    @r1+, dr0           ! a = 1.5
    fmov    @r1+, dr2           ! b = 2.25
    fmov    @r1+, dr4           ! c = 10.0
    fmov    @r1+, dr8           ! 2.0
    fmov    @r1+, dr10          ! 1.0

    fmov    dr0, dr6
    fadd    dr2, dr6
    fmul    dr4, dr6            ! (a + b) * c = 37.5
    fmov    dr6, @r2
    add     #8, r2

    fmov    dr10, dr12
    fdiv    dr4, dr12           ! 1 / c
    fmov    dr12, @r2
    add     #8, r2

    fsqrt   dr8                 ! sqrt 2
    fmov    dr8, @r2
    add     #8, r2

    fmov    dr0, dr14
    fsub    dr2, dr14           ! a - b = -0.75
    fmov    dr14, @r2
    add     #8, r2

    mov     #7, r0
    lds     r0, fpul
    float   fpul, dr14          ! 7.0
    fmov    dr14, @r2
    add     #8, r2

    ftrc    dr6, fpul           ! 37
    sts     fpul, r0
    mov.l   r0, @r2
    add     #4, r2

    fcmp/gt dr0, dr2            ! b > a
    movt    r0
    mov.l   r0, @r2
    add     #4, r2

    fcnvds  dr12, fpul          ! 1 / c as a single
    sts     fpul, r0
    mov.l   r0, @r2
    add     #4, r2

    mov.l   out_address, r3
    fmov    @r3, dr0            ! read back the first stored double, 37.5
    rts
    nop

    .align 2
fpscr_double:
    .long   0x00180000
out_address:
    .long   0x8C020000
constants:
    .long   0x3FF80000, 0x00000000  ! 1.5
    .long   0x40020000, 0x00000000  ! 2.25
    .long   0x40240000, 0x00000000  ! 10.0
    .long   0x40000000, 0x00000000  ! 2.0
    .long   0x3FF00000, 0x00000000  ! 1.0
