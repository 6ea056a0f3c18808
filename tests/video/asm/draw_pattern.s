! Sets a 16 x 8 display of 32-bit pixels with a line modulus of 5, draws a pattern into video
! memory at 0x1000 and flips to it, then spins at `done` (load address + 0x200).
!
! Pixel (x, y) = red 0x80, green 32 * y, blue 16 * x. The 4 pixels of each line's modulus gap are
! white, so a frame read with the wrong stride shows them.

        .text
        .global _start
_start:
        mov.l   disp_size_addr, r1
        mov.l   disp_size_value, r0
        mov.l   r0, @r1                 ! resize: 16 x 8, modulus 5
        mov.l   disp_control_addr, r1
        mov     #0x0D, r0
        mov.l   r0, @r1                 ! on, 32-bit pixels

        mov.l   frame_addr, r4          ! line start
        mov     #0, r5                  ! y
line:
        mov     r4, r6
        mov     #0, r7                  ! x
pixel:
        mov     r5, r0
        shll8   r0
        shll2   r0
        shll2   r0
        shll    r0                      ! y << 13: green = 32 * y
        mov     r7, r2
        shll2   r2
        shll2   r2                      ! x << 4: blue = 16 * x
        or      r2, r0
        mov.l   red, r2
        or      r2, r0
        mov.l   r0, @r6
        add     #4, r6
        add     #1, r7
        mov     #16, r2
        cmp/eq  r2, r7
        bf      pixel

        mov     #-1, r0                 ! the gap: white (and an ignored fourth byte)
        mov     #4, r7
gap:
        mov.l   r0, @r6
        add     #4, r6
        dt      r7
        bf      gap

        add     #80, r4                 ! 4 x (5 + 15) bytes to the next line
        add     #1, r5
        mov     #8, r2
        cmp/eq  r2, r5
        bf      line

        mov.l   disp_start1_addr, r1
        mov.l   frame_start, r0
        mov.l   r0, @r1                 ! flip
        bra     done
        nop

        .align 2
disp_size_addr:    .long 0xA05F805C
disp_control_addr: .long 0xA05F8044
disp_start1_addr:  .long 0xA05F8050
disp_size_value:   .long (5 << 20) | (7 << 10) | 15
frame_addr:        .long 0xA5001000
frame_start:       .long 0x1000
red:               .long 0x00800000

        .org 0x200
done:
        bra     done
        nop
