# LEAVE.COM N: leaves exactly N paragraphs (decimal) of free memory for the next program, which DOS then gives it
# as its memory block, so that a program's memory check can be tried at the paragraph where it must start to
# refuse. (LOADFIX takes whole kilobytes.)
#
# It shrinks its own block to a few kilobytes, asks DOS for the largest free block, and allocates all of it but the
# N paragraphs at its end (and their arena header). That block is handed to DOS itself (owner 0008h in its header)
# so that it stays allocated when LEAVE ends; LEAVE's own block and environment are freed then, a hole before it
# where DOS puts the next program's environment, too small to be the largest block. What is left behind is
# allocated for the rest of the DOSBox run, as LOADFIX's memory is.
# Return code 0 when it left N paragraphs; 1, with a line, when N is not a number or more than there is.
        .code16
        .text
        .globl _start
_start:
        jmp     start

keptParagraphs = 0x100
dosOwner = 0x0008

badNumber:      .ascii "LEAVE: give the paragraphs to leave as a decimal number\r\n$"
tooMany:        .ascii "LEAVE: there is not that much free memory\r\n$"

start:
        # The stack goes into the part of the block that is kept.
        movw    $keptParagraphs * 16 - 2, %sp
        # The command tail: its length at 80h, the text from 81h.
        movw    $0x81, %si
        movb    0x80, %cl
        xorb    %ch, %ch
        xorw    %bx, %bx
        xorw    %di, %di            # digits seen
1:      jcxz    2f
        lodsb
        decw    %cx
        cmpb    $' ', %al
        je      1b
        subb    $'0', %al
        cmpb    $9, %al
        ja      refuseNumber
        xorb    %ah, %ah
        pushw   %ax
        movw    %bx, %ax
        movw    $10, %dx
        mulw    %dx
        movw    %ax, %bx
        popw    %ax
        addw    %ax, %bx
        incw    %di
        jmp     1b
2:      testw   %di, %di
        jz      refuseNumber
        movw    %bx, wanted

        # Shrink this program's block (ES is the PSP's segment).
        movb    $0x4A, %ah
        movw    $keptParagraphs, %bx
        int     $0x21
        # The largest free block: an allocation of FFFFh paragraphs fails and says how large it is.
        movb    $0x48, %ah
        movw    $0xFFFF, %bx
        int     $0x21
        # All of it but the paragraphs wanted and the header of the free block that they become.
        movw    wanted, %ax
        addw    $1, %ax
        jc      refuseTooMany
        cmpw    %ax, %bx
        jbe     refuseTooMany
        subw    %ax, %bx
        movb    $0x48, %ah
        int     $0x21
        jc      refuseTooMany
        # The header before the block names its owner: DOS, so that the block outlives this program.
        decw    %ax
        movw    %ax, %es
        movw    $dosOwner, %es:1
        movw    $0x4C00, %ax
        int     $0x21

refuseNumber:
        movw    $badNumber, %dx
        jmp     4f
refuseTooMany:
        movw    $tooMany, %dx
4:      movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

wanted: .word 0

        .section .note.GNU-stack, "", @progbits
