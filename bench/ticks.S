# TICKS.COM: appends the BIOS tick count (0040h:006Ch, 18.2065 ticks a second), four bytes, to D:\TICKS.BIN.
# Run before and after programs in one DOSBox session, it times them in the machine's own time.
        .code16
        .text
        .globl _start
_start:
        movw    $0x40, %ax
        movw    %ax, %es
        # The timer interrupt updates the count: it is read as one pair, with interrupts off.
        cli
        movw    %es:0x6C, %ax
        movw    %es:0x6E, %dx
        sti
        movw    %ax, count
        movw    %dx, count + 2
        # Open for writing, or create; then append at the end.
        movw    $0x3D01, %ax
        movw    $ticksName, %dx
        int     $0x21
        jnc     1f
        movw    $0x3C00, %ax
        xorw    %cx, %cx
        int     $0x21
        jc      2f
1:      movw    %ax, %bx
        movw    $0x4202, %ax
        xorw    %cx, %cx
        xorw    %dx, %dx
        int     $0x21
        movb    $0x40, %ah
        movw    $4, %cx
        movw    $count, %dx
        int     $0x21
        movb    $0x3E, %ah
        int     $0x21
2:      int     $0x20

ticksName:      .asciz "D:\\TICKS.BIN"
count:          .long 0

        .section .note.GNU-stack, "", @progbits
