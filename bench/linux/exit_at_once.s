! The start-up bench's peer: a static Linux SH-4 program that exits at once, for qemu-sh4.
        .text
        .global _start
_start:
        mov     #1, r3          ! exit
        mov     #0, r4          ! with status 0
        trapa   #0x11
        .section .note.GNU-stack, "", %progbits
