! Loads a 4x4 matrix into the other bank, transforms two points with FTRV and stores them with
! 64-bit pair moves at 0x8C020000 onwards.
    .text
    .global _start
_start:
    mov     #0, r0
    lds     r0, fpscr
    mova    matrix, r0
    mov     r0, r1
    fmov.s  @r1+, fr0           ! column-major: XF(i + 4j) is row i, column j
    fmov.s  @r1+, fr1
    fmov.s  @r1+, fr2
    fmov.s  @r1+, fr3
    fmov.s  @r1+, fr4
    fmov.s  @r1+, fr5
    fmov.s  @r1+, fr6
    fmov.s  @r1+, fr7
    fmov.s  @r1+, fr8
    fmov.s  @r1+, fr9
    fmov.s  @r1+, fr10
    fmov.s  @r1+, fr11
    fmov.s  @r1+, fr12
    fmov.s  @r1+, fr13
    fmov.s  @r1+, fr14
    fmov.s  @r1+, fr15
    frchg                       ! the matrix is now XMTRX
    mov.l   out_address, r2
    mov     #2, r3
next_point:
    fmov.s  @r1+, fr0
    fmov.s  @r1+, fr1
    fmov.s  @r1+, fr2
    fmov.s  @r1+, fr3
    ftrv    xmtrx, fv0
    fschg                       ! 64-bit moves for the store
    fmov    dr0, @r2
    add     #8, r2
    fmov    dr2, @r2
    add     #8, r2
    fschg
    dt      r3
    bf      next_point
    frchg
    rts
    nop

    .align 2
out_address:
    .long   0x8C020000
matrix:
    .float  0.0, 1.0, 0.0, 0.0      ! column 0
    .float  -1.0, 0.0, 0.0, 0.0     ! column 1
    .float  0.0, 0.0, 2.0, 0.0      ! column 2
    .float  10.0, 20.0, 30.0, 1.0   ! column 3
points:
    .float  1.0, 2.0, 3.0, 1.0
    .float  4.0, -5.0, 0.5, 1.0
