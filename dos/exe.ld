/* The layout of a DOS program of the build as an MZ .EXE of two segments: the code in one, and the
   constants, data, zeroed data, heap and stack in the other (DS = ES = SS). The file is a 32-byte
   header, the code from offset 0 of its segment, then the data segment from a paragraph on; the
   zeroed data, the heap and the stack are memory past the file that the entry claims from DOS.
   Offset 0 of either segment is a valid address, so neither holds an object or a function that
   code may test against null. A program of the build may give its heap and stack other sizes
   (--defsym). */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
PROVIDE(TOLV_HEAP_SIZE = 0x2000);
PROVIDE(TOLV_STACK_SIZE = 0x2800);
/* The least room left free in either segment, for the next code and the next data: a link that
   leaves less fails, well before the segment itself is full. */
TOLV_MARGIN = 0x1000;
/* The room the checks are tried with: when set, the code or the stack is grown until only this
   much of its segment is free. */
PROVIDE(TOLV_TRY_CODE_FREE = 0);
PROVIDE(TOLV_TRY_DATA_FREE = 0);
/* The stack DOS starts the program on, just past the file in memory it must give: enough for the
   message that there is too little memory, with resident programs on the stack. */
TOLV_START_STACK = 0x800;
SECTIONS {
  .header 0x100000 : AT(0) {
    SHORT(0x5A4D)                      /* "MZ" */
    SHORT(__file_bytes % 512)          /* bytes in the last 512-byte page */
    SHORT((__file_bytes + 511) / 512)  /* pages */
    SHORT(0)                           /* no relocations: the entry sets the segments */
    SHORT(2)                           /* header paragraphs */
    SHORT(TOLV_START_STACK / 16)       /* paragraphs needed past the file: the start-up stack */
    SHORT(0xFFFF)                      /* paragraphs wanted: the most there is */
    SHORT(__code_paragraphs)           /* SS, from the file's code: the data segment */
    SHORT(__start_stack_top)           /* SP */
    SHORT(0)                           /* checksum, not checked */
    SHORT(_start)                      /* IP */
    SHORT(0)                           /* CS: the code segment */
    SHORT(0x1C)                        /* the (empty) relocation table */
    SHORT(0)                           /* not an overlay */
    LONG(0)
  }
  .text 0 : AT(0x20) {
    KEEP(*(.startup.null)) *(.startup) *(.text .text.*)
    . = MAX(., TOLV_TRY_CODE_FREE != 0 ? 0x10000 - TOLV_TRY_CODE_FREE : 0);
    . = ALIGN(16);
  }
  __code_end = .;
  __code_paragraphs = __code_end / 16;
  .data 0 : AT(0x20 + __code_end) {
    LONG(0)  /* offset 0: no object */
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  __file_end = .;
  __file_bytes = 0x20 + __code_end + __file_end;
  .bss (NOLOAD) : ALIGN(16) { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(16); __bss_end = .; }
  __start_stack_top = ALIGN(__file_end, 16) + TOLV_START_STACK;
  __heap_start = __bss_end;
  __stack_bottom = __heap_start + TOLV_HEAP_SIZE;
  __stack_top = ALIGN(MAX(__stack_bottom + TOLV_STACK_SIZE,
                          TOLV_TRY_DATA_FREE != 0 ? 0x10000 - TOLV_TRY_DATA_FREE : 0), 16);
  /* The program's memory from its PSP on: the PSP, the code, the data segment. */
  __program_paragraphs = 0x10 + __code_paragraphs + __stack_top / 16;
  ASSERT(__start_stack_top <= __stack_top, "the start-up stack lies past the program's memory")
  ASSERT(__code_end <= 0x10000 - TOLV_MARGIN, "less than 4 KiB left free in the code segment")
  ASSERT(__stack_top <= 0x10000 - TOLV_MARGIN, "less than 4 KiB left free in the data segment")
  /DISCARD/ : {
    *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) *(.fini_array*) *(.dtors*)
  }
}
