! Start code of a bench C workload built as a static Linux SH-4 program for qemu-sh4: the
! kernel has set the stack and cleared .bss; FPSCR is set as the guest start code sets it,
! linux_start reads the clock, main runs, and linux_finish writes the time and the result and
! ends the process.
        .section .text
        .global _start
_start:
        mov.l   fpscr_for_c, r0
        lds     r0, fpscr
        mov.l   start_address, r0
        jsr     @r0
        nop
        mov.l   main_address, r0
        jsr     @r0
        sett                    ! T as the guest start code leaves it
        mov.l   finish_address, r1
        jsr     @r1
        mov     r0, r4
hang:   bra     hang
        nop

        .align  2
fpscr_for_c:    .long   0x000C0000
start_address:  .long   linux_start
main_address:   .long   main
finish_address: .long   linux_finish

        .section .note.GNU-stack, "", %progbits
