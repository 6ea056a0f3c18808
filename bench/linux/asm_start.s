! Start code of a hand-written bench workload (bench/guest) built as a static Linux SH-4 program
! for qemu-sh4, entered at bench_entry: maps the 16 MiB the workload takes for Program RAM, reads
! the clock and jumps to the workload, which comes back to workload_done at its end; then
! linux_finish writes the time and ends the process. A failed mapping ends it with status 1, so
! that the bench shows no figure rather than a wrong one.
        .section .text
        .global bench_entry
bench_entry:
        mov.l   map_address, r4
        mov.l   map_bytes, r5
        mov     #3, r6                  ! PROT_READ | PROT_WRITE
        mov     #0x32, r7               ! MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED
        mov     #-1, r0                 ! no file
        mov     #0, r1                  ! offset 0
        mov.l   mmap2_call, r3
        trapa   #0x16
        mov.l   map_address, r1
        cmp/eq  r1, r0
        bf      failed
        mov.l   stack_keep_address, r1
        mov.l   r15, @r1                ! the workload may move the stack pointer
        mov.l   start_address, r0
        jsr     @r0
        nop
        mov.l   workload_address, r0
        jmp     @r0
        nop

        .global workload_done
workload_done:
        mov.l   stack_keep_address, r1
        mov.l   @r1, r15
        mov.l   finish_address, r1
        jsr     @r1
        mov     #0, r4
failed:
        mov.l   exit_call, r3
        mov     #1, r4
        trapa   #0x11
hang:   bra     hang
        nop

        .align  2
map_address:    .long   0x0C000000
map_bytes:      .long   0x01000000
mmap2_call:     .long   192
exit_call:      .long   252
stack_keep_address: .long stack_keep
start_address:  .long   linux_start
workload_address: .long _start
finish_address: .long   linux_finish

        .section .bss
        .align  2
stack_keep:     .space  4

        .section .note.GNU-stack, "", %progbits
