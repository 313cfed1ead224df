/* The layout of TOLV_UP.COM: code, constants and data from offset 100h of the PSP's segment, then
   the zeroed data, the heap and the stack; everything within one 64 KiB segment. A program of
   the build may give its heap and stack other sizes (--defsym). */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
PROVIDE(TOLV_HEAP_SIZE = 0xE00);
PROVIDE(TOLV_STACK_SIZE = 0x1A00);
SECTIONS {
  . = 0x100;
  .text : { *(.startup) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  __file_end = .;
  .bss (NOLOAD) : ALIGN(16) { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(16); __bss_end = .; }
  __heap_start = __bss_end;
  __stack_bottom = __heap_start + TOLV_HEAP_SIZE;
  __stack_top = __stack_bottom + TOLV_STACK_SIZE;
  __paragraphs = (__stack_top + 15) / 16;
  ASSERT(__stack_top <= 0xFFF0, "the program does not fit in one 64 KiB segment")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) *(.fini_array*) *(.dtors*) }
}
