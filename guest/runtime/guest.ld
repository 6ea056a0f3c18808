/* Guest C programs: one raw image loaded at 0x8C010000 (the start code first), .bss after it,
   the stack at the top of main memory, growing down. The result area of talvo_guest.h at
   0x8C800000 lies between them and must stay clear of the image. */
ENTRY(_start)

SECTIONS
{
  . = 0x8C010000;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : ALIGN(4) { *(.rodata .rodata.*) }
  .data : ALIGN(4) { *(.data .data.*) *(.sdata .sdata.*) }
  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_top = 0x8D000000;

  ASSERT(__bss_end <= 0x8C800000, "the program and its .bss must end below the result area at 0x8C800000")

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gnu.attributes) }
}
