# KEYBURST.COM: puts two keys straight into the BIOS keyboard buffer part way through the next program, as the
# keyboard interrupt would, and afterwards reports what became of them.
#   KEYBURST     stays resident on INT 1Ch, the BIOS's timer tick. burstTicks ticks (about a second) after it was
#                installed, it puts the keys "a" (1E61h) and "b" (3062h) at the tail of the BIOS buffer (0040h:001Ah
#                head, 001Ch tail, 0080h and 0082h the buffer's bounds), and keeps a copy of the video mode
#                (0040h:0049h) and of the 16 KB of graphics memory at B800h of that moment.
#   KEYBURST R   writes D:\KEYBURST.BIN: the video mode when the keys were put in (FFh: they never were), the
#                16 KB copy of that moment, the video mode now, the number of keys in the BIOS buffer now (one
#                byte) and their key words.
        .code16
        .text
        .globl _start
_start:
        jmp     start

burstTicks = 18
snapshotBytes = 0x4000

signature:      .ascii "KEYBURST"
oldTick:        .long 0
ticksToGo:      .word burstTicks
# The record that KEYBURST R writes lies behind the code, in the memory that stays resident with it.
modeThen = residentEnd
snapshot = modeThen + 1
modeNow = snapshot + snapshotBytes
keysLeft = modeNow + 1
keyWords = keysLeft + 1
mostKeys = 32
recordEnd = keyWords + 2 * mostKeys

tick:
        cmpw    $0, %cs:ticksToGo
        je      toOldTick
        decw    %cs:ticksToGo
        jnz     toOldTick
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %si
        pushw   %di
        pushw   %ds
        pushw   %es
        movw    $0x40, %ax
        movw    %ax, %ds
        movb    0x49, %al
        movb    %al, %cs:modeThen
        movw    $0x1E61, %ax
        call    putKey
        movw    $0x3062, %ax
        call    putKey
        # The copy of the screen memory: DS:SI from B800h:0000, ES:DI into the resident part.
        movw    $0xB800, %si
        movw    %si, %ds
        pushw   %cs
        popw    %es
        xorw    %si, %si
        movw    $snapshot, %di
        movw    $snapshotBytes / 2, %cx
        cld
        rep movsw
        popw    %es
        popw    %ds
        popw    %di
        popw    %si
        popw    %cx
        popw    %bx
        popw    %ax
toOldTick:
        ljmp    *%cs:oldTick

# Puts the key word AX at the tail of the BIOS buffer (DS = 0040h) unless the buffer is full.
putKey:
        movw    0x1C, %bx
        leaw    2(%bx), %cx
        cmpw    0x82, %cx
        jb      1f
        movw    0x80, %cx
1:      cmpw    0x1A, %cx
        je      2f
        movw    %ax, (%bx)
        movw    %cx, 0x1C
2:      ret

residentEnd = ((_programEnd - _start + 0x100 + 1) & ~1)

start:
        # A command tail holding R (0080h: its length, 0081h on: the text) asks for the report.
        movb    0x80, %cl
        xorb    %ch, %ch
        movw    $0x81, %si
3:      jcxz    install
        lodsb
        orb     $0x20, %al
        cmpb    $'r', %al
        je      report
        loop    3b

install:
        movb    $0xFF, modeThen
        movw    $0x351C, %ax
        int     $0x21
        movw    %bx, oldTick
        movw    %es, oldTick + 2
        movw    $0x251C, %ax
        movw    $tick, %dx
        int     $0x21
        # Stay resident: the PSP, the code and the copy of the screen memory, in paragraphs.
        movw    $(recordEnd + 15) / 16, %dx
        movw    $0x3100, %ax
        int     $0x21

report:
        # The resident copy is where INT 1Ch points, if that is KEYBURST's handler.
        movw    $0x351C, %ax
        int     $0x21
        cmpw    $tick, %bx
        jne     notInstalled
        movw    $signature, %si
        movw    %si, %di
        movw    $8, %cx
        repe cmpsb
        jne     notInstalled
        # The record is built in the resident copy (ES), then written from there.
        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        movb    0x49, %al
        movb    %al, %es:modeNow
        movw    0x1A, %si
        movw    $keyWords, %di
        xorb    %dl, %dl
4:      cmpw    0x1C, %si
        je      6f
        cmpb    $mostKeys, %dl
        je      6f
        lodsw
        stosw
        incb    %dl
        cmpw    0x82, %si
        jb      4b
        movw    0x80, %si
        jmp     4b
6:      movb    %dl, %es:keysLeft
        popw    %ds
        movw    %di, %bp
        movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    $reportName, %dx
        int     $0x21
        jc      notInstalled
        movw    %ax, %bx
        movw    %bp, %cx
        subw    $modeThen, %cx
        pushw   %ds
        pushw   %es
        popw    %ds
        movw    $modeThen, %dx
        movb    $0x40, %ah
        int     $0x21
        popw    %ds
        movb    $0x3E, %ah
        int     $0x21
        int     $0x20
notInstalled:
        movb    $0x09, %ah
        movw    $notInstalledText, %dx
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

reportName:     .asciz "D:\\KEYBURST.BIN"
notInstalledText: .ascii "KEYBURST: not resident$"
_programEnd:

        .section .note.GNU-stack, "", @progbits
