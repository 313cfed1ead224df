// The launcher's interrupt hooks: INT 16h (the program asks whether a key is there while none
// is: the script's next steps run) and INT 21h (the program reads the clock: the launcher gives
// the time). Each calls into C++ on a stack of the
// launcher's own with DS = ES = SS = the launcher's data segment, and then goes on to the vector
// it replaced. And the deep hooks of INT 10h, 16h and 21h, which take 1 KiB of the caller's stack
// on every call and change the upper halves of the 32-bit registers, as a resident program that
// runs on the caller's stack and uses the 386's registers may.
        .code16
        .text
        .globl  LaunchKeyboardHook, LaunchDosHook, LaunchOldKeyboard, LaunchOldDos
        .globl  LaunchDeepVideo, LaunchDeepKeyboard, LaunchDeepDos
        .globl  LaunchOldDeepVideo, LaunchOldDeepKeyboard, LaunchOldDeepDos

#include "tests/dos/launcher/chain.inc"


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
        CHAIN   LaunchOldKeyboard

LaunchDosHook:
        cmpb    $0x2c, %ah
        jne     .Ldos_chain
        cmpb    $0, %cs:InHook
        jne     .Ldos_chain
        // The clock as the launcher gives it (clock.cpp), in CX and DX as DOS gives it.
        pushw   $LaunchOnClockRead
        call    CallOnOwnStack
        addw    $2, %sp
        pushw   %ds
        movw    %cs:TolvDataSegment, %ds
        movw    LaunchClockCX, %cx
        movw    LaunchClockDX, %dx
        popw    %ds
        iret
.Ldos_chain:
        CHAIN   LaunchOldDos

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
        movw    %cs:TolvDataSegment, %bx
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

// The upper half of a 32-bit register changed, its lower half kept.
        .macro  UPPER_HALF reg
        rorl    $16, %e\reg
        movw    $0xD5D5, %\reg
        rorl    $16, %e\reg
        .endm

// A deep hook: 1 KiB below the caller's stack pointer written over, then the call goes on to the
// vector it replaced on the stack below that KiB, and comes back with what the vector returned
// (the word registers and the flags), but with the upper halves of the 32-bit registers changed,
// as a resident program written for the 386 that saves only the word registers gives them back.
        .macro  DEEP name, old
\name:
        pushw   %bp
        movw    %sp, %bp
        leaw    -1024(%bp), %sp
        pushw   %es
        pushw   %di
        pushw   %cx
        pushw   %ax
        pushfw
        movw    %ss, %ax
        movw    %ax, %es
        leaw    -1024(%bp), %di
        movw    $512, %cx
        movw    $0xD5D5, %ax
        cld
        rep stosw
        popfw
        popw    %ax
        popw    %cx
        popw    %di
        popw    %es
        pushw   6(%bp)                  // the caller's flags: 2 BP, 2 IP, 2 CS
        pushw   %cs
        pushw   $1f
        CHAIN   \old
1:      movw    %bp, %sp
        popw    %bp
        pushfw
        UPPER_HALF ax
        UPPER_HALF bx
        UPPER_HALF cx
        UPPER_HALF dx
        UPPER_HALF si
        UPPER_HALF di
        UPPER_HALF bp
        popfw
        lret    $2
        .endm

        DEEP    LaunchDeepVideo, LaunchOldDeepVideo
        DEEP    LaunchDeepKeyboard, LaunchOldDeepKeyboard
        DEEP    LaunchDeepDos, LaunchOldDeepDos

// What only the hooks read and write, in the code segment, where they find it with any DS.
InHook:
        .byte   0
SavedSS:
        .word   0
SavedSP:
        .word   0

        .data
LaunchOldKeyboard:
        .long   0
LaunchOldDos:
        .long   0
LaunchOldDeepVideo:
        .long   0
LaunchOldDeepKeyboard:
        .long   0
LaunchOldDeepDos:
        .long   0
        .bss
        .balign 16
        .space  4096
HookStackTop:

        .section .note.GNU-stack, "", @progbits
