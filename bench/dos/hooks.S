// The frame benchmark's interrupt hooks. INT 10h: every request counted by its function (AH), and
// at each scroll (06h, 07h), with which the DOS device brings a sweep frame, the time on the PIT,
// the requests so far, the work samples so far and whether the keyboard or DOS were asked since
// the scroll before. INT 16h and 21h: noted, since a step of the sweep asks neither. INT 08h, the
// timer, which the benchmark makes tick at TickRate: a sample of what the program is doing (its
// wait for the display's retrace keeps the status port in DX, anything else is work), and the
// BIOS's own handler at its 18.2 Hz. Every far pointer is offset, then segment.
        .code16
        .text
        .globl  FramesVideoHook, FramesKeyboardHook, FramesDosHook, FramesTimerHook
        .globl  FramesOldVideo, FramesOldKeyboard, FramesOldDos, FramesOldTimer
        .globl  FramesRequests, FramesStatusPort, FramesDivisor, FramesSampling
        .globl  FramesScrolls, FramesStamps, FramesWorkAt, FramesRequestsAt, FramesAskedAt
        .globl  FramesTicks, FramesWork
        .set    MaxScrolls, 256

#include "tests/dos/launcher/chain.inc"

FramesVideoHook:
        pushw   %ds
        pushal
        movw    %cs:TolvDataSegment, %bx
        movw    %bx, %ds
        movzbw  %ah, %bx
        shlw    $2, %bx
        addl    $1, FramesRequests(%bx)
        cmpb    $0x06, %ah
        je      1f
        cmpb    $0x07, %ah
        jne     2f
1:      movw    FramesScrolls, %bx
        cmpw    $MaxScrolls, %bx
        jae     2f
        incw    FramesScrolls
        shlw    $2, %bx
        call    Stamp
        movl    %eax, FramesStamps(%bx)
        movl    FramesWork, %eax
        movl    %eax, FramesWorkAt(%bx)
        call    AllRequests
        movl    %eax, FramesRequestsAt(%bx)
        shrw    $2, %bx
        movb    Asked, %al
        movb    %al, FramesAskedAt(%bx)
        movb    $0, Asked
2:      popal
        popw    %ds
        CHAIN   FramesOldVideo

FramesKeyboardHook:
        pushw   %ds
        movw    %cs:TolvDataSegment, %ds
        movb    $1, Asked
        popw    %ds
        CHAIN   FramesOldKeyboard

FramesDosHook:
        pushw   %ds
        movw    %cs:TolvDataSegment, %ds
        movb    $1, Asked
        popw    %ds
        CHAIN   FramesOldDos

// The PIT's time in its own units (1193182 a second) since the benchmark set it going: the ticks
// counted, and how far the counter has come down since the last one. A tick that is due but not
// yet taken (the counter has started again while interrupts are off) is counted in. In EAX.
Stamp:
        pushw   %dx
        pushw   %cx
        pushfw
        cli
        movb    $0x00, %al              // latch channel 0
        outb    %al, $0x43
        inb     $0x40, %al
        movb    %al, %cl
        inb     $0x40, %al
        movb    %al, %ch
        movb    $0x0A, %al              // the PIC's request register: IRQ 0 waiting?
        outb    %al, $0x20
        inb     $0x20, %al
        movl    FramesTicks, %edx
        testb   $1, %al
        jz      1f
        movw    FramesDivisor, %ax
        shrw    $1, %ax
        cmpw    %ax, %cx
        jb      1f
        incl    %edx                    // the counter started again: that tick is due
1:      movzwl  FramesDivisor, %eax
        imull   %eax, %edx
        subw    %cx, %ax
        movzwl  %ax, %eax
        addl    %edx, %eax
        popfw
        popw    %cx
        popw    %dx
        ret

// Every request counted so far, in EAX.
AllRequests:
        pushw   %si
        xorl    %eax, %eax
        xorw    %si, %si
1:      addl    FramesRequests(%si), %eax
        addw    $4, %si
        cmpw    $1024, %si
        jb      1b
        popw    %si
        ret

FramesTimerHook:
        pushw   %ds
        pushw   %ax
        movw    %cs:TolvDataSegment, %ax
        movw    %ax, %ds
        addl    $1, FramesTicks
        cmpb    $0, FramesSampling
        je      1f
        cmpw    FramesStatusPort, %dx
        je      1f
        addl    $1, FramesWork
1:      movw    FramesDivisor, %ax
        addw    %ax, Elapsed
        jc      2f                      // 65536 PIT counts: the BIOS's own tick is due
        movb    $0x20, %al              // else the interrupt ends here
        outb    %al, $0x20
        popw    %ax
        popw    %ds
        iret
2:      popw    %ax
        popw    %ds
        CHAIN   FramesOldTimer

        .data
        .balign 4
FramesOldVideo:
        .long   0
FramesOldKeyboard:
        .long   0
FramesOldDos:
        .long   0
FramesOldTimer:
        .long   0
FramesTicks:
        .long   0
FramesWork:
        .long   0
FramesStatusPort:
        .word   0
FramesDivisor:
        .word   0
FramesScrolls:
        .word   0
Elapsed:
        .word   0
FramesSampling:
        .byte   0
Asked:
        .byte   0
        .bss
        .balign 4
FramesRequests:
        .space  1024
FramesStamps:
        .space  4 * MaxScrolls
FramesWorkAt:
        .space  4 * MaxScrolls
FramesRequestsAt:
        .space  4 * MaxScrolls
FramesAskedAt:
        .space  MaxScrolls

        .section .note.GNU-stack, "", @progbits
