// The .COM's entry, its stack, and the three interrupt handlers that must be reached without a
// C++ frame (Ctrl-Break from the keyboard, DOS's Ctrl-C check, DOS's critical-error call).
// DOS loads the program at CS:0100h with CS = DS = ES = SS = the PSP's segment.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        cld
        // The stack goes at the end of the program's own memory, so that DOS can be given the
        // rest back; a PC with less than that free refuses to start the program.
        movw    $__stack_top, %ax
        movw    2, %bx                  // PSP:0002, the first segment past the memory DOS gave us
        movw    %cs, %cx
        subw    %cx, %bx                // paragraphs we were given
        cmpw    $__paragraphs, %bx
        jb      .Lno_memory
        cli
        movw    %ax, %sp
        sti
        xorl    %eax, %eax              // 32-bit code runs here: the upper halves must be zero
        movl    %eax, %ebx
        movl    %eax, %ecx
        movl    %eax, %edx
        movl    %eax, %esi
        movl    %eax, %edi
        movl    %eax, %ebp
        movw    %sp, %ax
        movl    %eax, %esp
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
        movw    $__paragraphs, %bx
        movb    $0x4a, %ah
        int     $0x21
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
        movw    $.Lno_memory_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4c08, %ax            // 8: "insufficient memory", as DOS says it
        int     $0x21
.Lno_memory_text:
        .ascii  "Not enough memory for TOLV_UP.\r\n$"

// INT 1Bh (the BIOS on Ctrl-Break) and INT 23h (DOS on Ctrl-C): note it and go on; the console
// acts on it at its next text write or key read.
        .globl  TolvBreakHandler
TolvBreakHandler:
        movb    $1, %cs:TolvBreakFlag
        iret

// INT 24h: fail the call (AL = 3) instead of asking the operator to abort, retry or fail over the
// program's screen; the error (DI's low byte) is kept for the failed call's reason.
        .globl  TolvCriticalHandler
TolvCriticalHandler:
        pushw   %ax
        movw    %di, %ax
        movb    %al, %cs:TolvCriticalError
        movb    $1, %cs:TolvCriticalSeen
        popw    %ax
        movb    $3, %al
        iret

        .section .data
        .globl  TolvBreakFlag, TolvCriticalError, TolvCriticalSeen
TolvBreakFlag:
        .byte   0
TolvCriticalError:
        .byte   0
TolvCriticalSeen:
        .byte   0

        .section .note.GNU-stack, "", @progbits
