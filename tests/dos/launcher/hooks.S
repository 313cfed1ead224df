// The launcher's interrupt hooks: INT 16h (the program asks whether a key is there while none
// is: the script's next steps run) and INT 21h (the program reads the clock while the script
// waits for a clock read: the launcher looks at it first). Each calls into C++ on a stack of the launcher's own
// with DS = ES = the launcher's segment, and then goes on to the vector it replaced.
        .code16
        .text
        .globl  LaunchKeyboardHook, LaunchDosHook, LaunchOldKeyboard, LaunchOldDos
        .globl  LaunchClockWanted, LaunchClockSecond

LaunchKeyboardHook:
        cmpb    $0x01, %ah
        je      1f
        cmpb    $0x11, %ah
        jne     .Lkeyboard_chain
1:      cmpb    $0, %cs:InHook
        jne     .Lkeyboard_chain
        pushw   %ds
        pushw   %bx
        movw    $0x40, %bx
        movw    %bx, %ds
        movw    0x1a, %bx
        cmpw    0x1c, %bx
        popw    %bx
        popw    %ds
        jne     .Lkeyboard_chain
        pushw   $LaunchOnIdle
        call    CallOnOwnStack
        addw    $2, %sp
.Lkeyboard_chain:
        ljmp    *%cs:LaunchOldKeyboard

LaunchDosHook:
        cmpb    $0x2c, %ah
        jne     .Ldos_chain
        cmpb    $0, %cs:LaunchClockWanted
        je      .Ldos_chain
        cmpb    $0, %cs:InHook
        jne     .Ldos_chain
        // DOS reads the clock first, so that the launcher sees the very second the program is
        // about to see; then the launcher acts, and the program gets DOS's answer.
        pushfw
        lcall   *%cs:LaunchOldDos
        movb    %dh, %cs:LaunchClockSecond
        pushw   $LaunchOnClock
        call    CallOnOwnStack
        addw    $2, %sp
        iret
.Ldos_chain:
        ljmp    *%cs:LaunchOldDos

// Calls the C++ function whose offset is on the stack (above the return address), with every
// register and flag kept for the caller.
CallOnOwnStack:
        pushfw
        pushal
        pushw   %ds
        pushw   %es
        movb    $1, %cs:InHook
        movw    %sp, %bp
        movw    40(%bp), %ax            // the function: 2 ES, 2 DS, 32 pushal, 2 flags, 2 return
        movw    %ss, %cs:SavedSS
        movw    %sp, %cs:SavedSP
        movw    %cs, %bx
        cli
        movw    %bx, %ss
        movl    $HookStackTop, %esp
        sti
        movw    %bx, %ds
        movw    %bx, %es
        cld
        movzwl  %ax, %eax
        calll   *%eax
        cli
        movw    %cs:SavedSS, %ss
        movw    %cs:SavedSP, %sp
        sti
        movb    $0, %cs:InHook
        popw    %es
        popw    %ds
        popal
        popfw
        ret

        .data
LaunchOldKeyboard:
        .long   0
LaunchOldDos:
        .long   0
LaunchClockWanted:
        .byte   0
LaunchClockSecond:
        .byte   0
InHook:
        .byte   0
SavedSS:
        .word   0
SavedSP:
        .word   0
        .bss
        .balign 16
        .space  2048
HookStackTop:

        .section .note.GNU-stack, "", @progbits
