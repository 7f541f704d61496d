# SCREEN.COM: writes the 80x25 text screen, 4000 bytes of characters and attributes, to D:\SCREEN.BIN, and the
# cursor of page 0, two bytes (row, column), to D:\CURSOR.BIN.
# The text memory is at B000h in mode 7 (monochrome) and at B800h otherwise.
        .code16
        .text
        .globl _start
_start:
        movw    $0xB800, %si
        movw    $0x40, %ax
        movw    %ax, %es
        # 0040h:0049h is the BIOS's current video mode.
        cmpb    $7, %es:0x49
        jne     1f
        movw    $0xB000, %si
1:      movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    $screenName, %dx
        int     $0x21
        jc      2f
        movw    %ax, %bx
        pushw   %ds
        movw    %si, %ds
        xorw    %dx, %dx
        movw    $4000, %cx
        movb    $0x40, %ah
        int     $0x21
        popw    %ds
        movb    $0x3E, %ah
        int     $0x21
2:      movb    $0x03, %ah
        xorb    %bh, %bh
        int     $0x10
        # INT 10h 03h gives the row in DH and the column in DL: stored row first.
        movb    %dh, cursor
        movb    %dl, cursor + 1
        movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    $cursorName, %dx
        int     $0x21
        jc      3f
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    $2, %cx
        movw    $cursor, %dx
        int     $0x21
        movb    $0x3E, %ah
        int     $0x21
3:      int     $0x20

screenName:     .asciz "D:\\SCREEN.BIN"
cursorName:     .asciz "D:\\CURSOR.BIN"
cursor:         .byte 0, 0

        .section .note.GNU-stack, "", @progbits
