// The program's entry, its stack, and the three interrupt handlers that must be reached without a
// C++ frame (Ctrl-Break from the keyboard, DOS's Ctrl-C check, DOS's critical-error call).
// DOS starts an .EXE at the header's CS:IP and SS:SP, with DS = ES = the PSP's segment; the code
// and data segments are the file's own, so the entry sets DS and ES from SS (dos/exe.ld).
        .code16

// Offset 0 of the code segment: a call through a null function pointer lands here, and is a
// fault of the program, told and ended, rather than the program started again.
        .section .startup.null, "ax"
        jmp     TolvNullCall

        .section .startup, "ax"
// The data segment, where interrupt handlers, which come with any DS, find it.
        .globl  TolvDataSegment
TolvDataSegment:
        .word   0

        .globl _start
_start:
        cld
        movw    %ds, %bx                // the PSP
        movw    %ss, %ax                // the data segment
        movw    %ax, %cs:TolvDataSegment
        movw    %ax, %ds
        movw    %ax, %es
        movw    %bx, TolvPspSegment
        xorl    %eax, %eax              // 32-bit code runs here: the upper halves must be zero
        movl    %eax, %ebx
        movl    %eax, %ecx
        movl    %eax, %edx
        movl    %eax, %esi
        movl    %eax, %edi
        movl    %eax, %ebp
        movw    %sp, %ax
        movl    %eax, %esp
        // The memory DOS gave reaches up to the segment at PSP:0002; the stack goes at the end of
        // the program's own, so that DOS can be given the rest back.
        movw    TolvPspSegment, %es
        movw    %es:2, %ax
        subw    TolvPspSegment, %ax     // paragraphs from the PSP on
        movw    %ds, %cx
        movw    %cx, %es
        cmpw    $__program_paragraphs, %ax
        jb      .Lno_memory
        cli
        movw    $__stack_top, %sp
        sti
        // Zero the .bss, and mark the stack below SP with a pattern, so that the deepest point
        // the stack reached can be read at the end (StackBytesUsed).
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    $__stack_bottom, %di
        movw    $__stack_top - 64, %cx
        subw    %di, %cx
        movb    $0x5a, %al
        rep stosb
        // Give DOS back every paragraph past the stack.
        movw    TolvPspSegment, %es
        movw    $__program_paragraphs, %bx
        movb    $0x4a, %ah
        int     $0x21
        movw    %ds, %ax
        movw    %ax, %es
        // Static constructors, then the program.
        movw    $__init_array_start, %si
.Linit:
        cmpw    $__init_array_end, %si
        jae     .Lrun
        pushw   %si
        calll   *(%si)
        popw    %si
        addw    $4, %si
        jmp     .Linit
.Lrun:
        calll   TolvDosMain
        movb    $0x4c, %ah
        int     $0x21
.Lno_memory:
        // Still on the start-up stack, with AX the paragraphs there are.
        calll   TolvNoMemory

// INT 1Bh (the BIOS on Ctrl-Break) and INT 23h (DOS on Ctrl-C): note it and go on; the console
// acts on it at its next text write or key read.
        .globl  TolvBreakHandler
TolvBreakHandler:
        pushw   %ds
        movw    %cs:TolvDataSegment, %ds
        movb    $1, TolvBreakFlag
        popw    %ds
        iret

// INT 24h: fail the call (AL = 3) instead of asking the operator to abort, retry or fail over the
// program's screen; the error (DI's low byte) is kept for the failed call's reason.
        .globl  TolvCriticalHandler
TolvCriticalHandler:
        pushw   %ds
        movw    %cs:TolvDataSegment, %ds
        pushw   %ax
        movw    %di, %ax
        movb    %al, TolvCriticalError
        movb    $1, TolvCriticalSeen
        popw    %ax
        popw    %ds
        movb    $3, %al
        iret

        .section .data
        .globl  TolvBreakFlag, TolvCriticalError, TolvCriticalSeen, TolvPspSegment
TolvPspSegment:
        .word   0
TolvBreakFlag:
        .byte   0
TolvCriticalError:
        .byte   0
TolvCriticalSeen:
        .byte   0

        .section .note.GNU-stack, "", @progbits
