# FEEDER.COM: a resident key feeder for DOSBox runs, with a capture of the graphics screen.
#
# At installation it reads D:\KEYS.BIN, a list of BIOS key words (scan code x 256 + character code), and hooks
# INT 16h and INT 10h. A word FFFFh marks the key after it as typed ahead: it is already in the keyboard buffer.
# A word FFFEh replaces the disk's file: when the program comes to it, C:VEL.EXE is deleted and C:VEL.NEW
# renamed VEL.EXE, as a user who puts another copy in place between two keys would.
#   INT 16h 00h/10h: the next key of the script. When the script has run out, the running program is ended
#                    with return code 99, so that a program waiting for a key that never comes does not hang.
#   INT 16h 01h/11h: "key waiting" (zero flag clear, AX = the key) only when the next key is typed ahead;
#                    otherwise "no key waiting", as on a PC whose user types nothing until asked.
#   INT 10h 00h:     when the screen leaves mode 4, the 16 KB of graphics memory at B800h go to D:\GRAPHICS.BIN.
# Everything else goes on to the BIOS. Without D:\KEYS.BIN, INT 16h is left to the BIOS altogether: the program
# gets whatever is in the BIOS's own keyboard buffer.
        .code16
        .text
        .globl _start
_start:
        jmp     install

typedAhead = 0xFFFF
replaceFile = 0xFFFE
scriptEndedCode = 99
zeroFlag = 0x40
keyCapacityBytes = 8192

oldKeyboard:    .long 0
oldVideo:       .long 0
nextKey:        .word keys
keysEnd:        .word keys
graphicsName:   .asciz "D:\\GRAPHICS.BIN"
replacedName:   .asciz "C:VEL.EXE"
replacementName: .asciz "C:VEL.NEW"

keyboard:
        cmpb    $0x00, %ah
        je      readKey
        cmpb    $0x10, %ah
        je      readKey
        cmpb    $0x01, %ah
        je      peekKey
        cmpb    $0x11, %ah
        je      peekKey
        ljmp    *%cs:oldKeyboard

readKey:
        pushw   %si
        movw    %cs:nextKey, %si
nextWord:
        cmpw    %cs:keysEnd, %si
        jae     scriptEnded
        movw    %cs:(%si), %ax
        addw    $2, %si
        cmpw    $replaceFile, %ax
        jne     2f
        call    replaceVel
        jmp     nextWord
2:      cmpw    $typedAhead, %ax
        jne     1f
        cmpw    %cs:keysEnd, %si
        jae     scriptEnded
        movw    %cs:(%si), %ax
        addw    $2, %si
1:      movw    %si, %cs:nextKey
        popw    %si
        iret
scriptEnded:
        # Ends the program that asked (the current PSP) as if it had ended itself.
        movw    $0x4C00 + scriptEndedCode, %ax
        int     $0x21

peekKey:
        pushw   %bp
        movw    %sp, %bp
        pushw   %si
        movw    %cs:nextKey, %si
        cmpw    %cs:keysEnd, %si
        jae     noKeyWaiting
        cmpw    $typedAhead, %cs:(%si)
        jne     noKeyWaiting
        movw    %cs:2(%si), %ax
        # The caller's flags lie above the return address: BP, IP, CS, then FLAGS at BP+6.
        andw    $~zeroFlag, 6(%bp)
        jmp     1f
noKeyWaiting:
        orw     $zeroFlag, 6(%bp)
1:      popw    %si
        popw    %bp
        iret

video:
        cmpb    $0x00, %ah
        jne     toVideoBios
        pushw   %ds
        pushw   %ax
        movw    $0x40, %ax
        movw    %ax, %ds
        # 0040h:0049h is the BIOS's current video mode.
        cmpb    $4, 0x49
        popw    %ax
        popw    %ds
        jne     toVideoBios
        pushw   %ax
        andb    $0x7F, %al
        cmpb    $4, %al
        popw    %ax
        je      toVideoBios
        call    saveGraphics
toVideoBios:
        ljmp    *%cs:oldVideo

replaceVel:
        pusha
        pushw   %ds
        pushw   %es
        pushw   %cs
        popw    %ds
        pushw   %cs
        popw    %es
        movb    $0x41, %ah
        movw    $replacedName, %dx
        int     $0x21
        movb    $0x56, %ah
        movw    $replacementName, %dx
        movw    $replacedName, %di
        int     $0x21
        popw    %es
        popw    %ds
        popa
        ret

saveGraphics:
        pusha
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    $graphicsName, %dx
        int     $0x21
        jc      1f
        movw    %ax, %bx
        movw    $0xB800, %ax
        movw    %ax, %ds
        xorw    %dx, %dx
        movw    $0x4000, %cx
        movb    $0x40, %ah
        int     $0x21
        movb    $0x3E, %ah
        int     $0x21
1:      popw    %ds
        popa
        ret

# The key script is read in behind the installation code, which stays resident with it.
keys = residentEnd
residentEnd = ((_installEnd - _start + 0x100 + 1) & ~1)

install:
        movw    $0x3D00, %ax
        movw    $keysName, %dx
        int     $0x21
        jc      hookVideo
        movw    %ax, %bx
        movb    $0x3F, %ah
        movw    $keyCapacityBytes, %cx
        movw    $keys, %dx
        int     $0x21
        jc      closeKeys
        cmpw    $keyCapacityBytes, %ax
        jae     tooLong
        andw    $~1, %ax
        addw    $keys, %ax
        movw    %ax, keysEnd
closeKeys:
        movb    $0x3E, %ah
        int     $0x21
hook:
        movw    $0x3516, %ax
        int     $0x21
        movw    %bx, oldKeyboard
        movw    %es, oldKeyboard + 2
        movw    $0x2516, %ax
        movw    $keyboard, %dx
        int     $0x21
hookVideo:
        movw    $0x3510, %ax
        int     $0x21
        movw    %bx, oldVideo
        movw    %es, oldVideo + 2
        pushw   %ds
        popw    %es
        movw    $0x2510, %ax
        movw    $video, %dx
        int     $0x21
        # Stay resident: the PSP, the code and the key script, in paragraphs.
        movw    $(keys + keyCapacityBytes + 15) / 16, %dx
        movw    $0x3100, %ax
        int     $0x21
tooLong:
        movb    $0x09, %ah
        movw    $tooLongText, %dx
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

keysName:       .asciz "D:\\KEYS.BIN"
tooLongText:    .ascii "FEEDER: key script too long$"
_installEnd:

        .section .note.GNU-stack, "", @progbits
