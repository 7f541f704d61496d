# PRESET.COM: sets up the screen that the program under test starts on, from D:\PRESET.BIN: the video mode (one
# byte), the cursor's row and column (one byte each), then the 80x25 text screen, 4000 bytes of characters and
# attributes, for the mode's text memory (B000h in mode 7, else B800h).
        .code16
        .text
        .globl _start
_start:
        movw    $0x3D00, %ax
        movw    $presetName, %dx
        int     $0x21
        jc      done
        movw    %ax, %bx
        movb    $0x3F, %ah
        movw    $presetBytes, %cx
        movw    $preset, %dx
        int     $0x21
        # AX is the count read, or the error code with the carry set; either way not the whole file.
        sbbw    %bp, %bp
        orw     %ax, %bp
        movb    $0x3E, %ah
        int     $0x21
        cmpw    $presetBytes, %bp
        jne     done

        # The mode set clears the screen and homes the cursor; both are set afterwards.
        movb    $0x00, %ah
        movb    preset, %al
        int     $0x10
        movw    $0xB800, %ax
        cmpb    $7, preset
        jne     1f
        movw    $0xB000, %ax
1:      pushw   %es
        movw    %ax, %es
        xorw    %di, %di
        movw    $preset + 3, %si
        movw    $2000, %cx
        rep movsw
        popw    %es
        movb    $0x02, %ah
        xorb    %bh, %bh
        movb    preset + 1, %dh
        movb    preset + 2, %dl
        int     $0x10
done:   int     $0x20

presetBytes = 4003
presetName:     .asciz "D:\\PRESET.BIN"
preset:

        .section .note.GNU-stack, "", @progbits
