! Start code of a guest C program at 0x8C010000: stack, FPSCR for C code, VBR, .bss cleared,
! main, then guest_exit with main's result (with --semihosting Talvo ends the run there, with that
! code), then an illegal instruction, which is how a run without it ends.
!
! VBR points the general exception vector (VBR + 0x100) at no_host, which answers a TRAPA that
! the host does not serve with -1 and errno ENOSYS and returns: the program's calls to the host
! (talvo_host.h) then do nothing, so it runs the same with and without --semihosting.
!
! FPSCR = 0x000C0000: PR = 1 (the compiler's -m4 code expects double precision between
! functions and switches to single precision around float operations itself), round to nearest,
! DN = 1 (denormal operands count as zeros instead of raising the unimplemented-operation cause),
! no exception enabled, SZ = 0, FR = 0.

        .section .text.start, "ax"
        .global _start
_start:
        mov.l   stack_top, r15
        mov.l   fpscr_for_c, r0
        lds     r0, fpscr
        mov.l   vbr_value, r0
        ldc     r0, vbr

        ! .bss is word aligned at both ends (linker script).
        mov.l   bss_start, r1
        mov.l   bss_end, r2
        mov     #0, r0
clear_bss:
        cmp/hs  r2, r1          ! T = r1 >= r2 (unsigned)
        bt      bss_cleared
        mov.l   r0, @r1
        bra     clear_bss
        add     #4, r1
bss_cleared:
        mov.l   main_address, r0
        jsr     @r0
        nop
        mov.l   exit_address, r1
        jsr     @r1
        mov     r0, r4          ! main's result is guest_exit's argument

stop:   .word   0xFFFD          ! no SH-4 instruction: the emulator stops its run here
        bra     stop
        nop

no_host:
        mov     #-1, r0
        mov     #88, r1         ! ENOSYS in newlib's numbering
        rte
        nop

        .align  2
stack_top:      .long   __stack_top
fpscr_for_c:    .long   0x000C0000
bss_start:      .long   __bss_start
bss_end:        .long   __bss_end
main_address:   .long   main
exit_address:   .long   guest_exit
vbr_value:      .long   no_host - 0x100

        .section .note.GNU-stack, "", %progbits
