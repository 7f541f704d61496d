# The .COM entry: DOS jumps to 0100h with CS = DS = ES = SS at the PSP and SP near the top of the segment.
        .code16
        .section .text.entry, "ax", @progbits
        .globl _start
_start:
        # The CPU check comes first and uses only 8086 instructions: everything gcc makes needs an 80386 (32-bit
        # operands and addresses, FS, MOVZX), and an 8088 or 80286 would run into invalid instructions. FLAGS bits
        # 12 to 15 tell the CPUs apart: an 8086/8088 always sets them, an 80286 in real mode always clears them,
        # an 80386 keeps what is written to bits 12 to 14.
        pushf
        popw    %ax
        movw    %ax, %bx
        movw    %ax, %cx
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      needs386
        orw     $0x7000, %cx
        pushw   %cx
        popf
        pushf
        popw    %ax
        testw   $0x7000, %ax
        jz      needs386
        # An 80386 or later: the flags as they were.
        pushw   %bx
        popf

        # DOS sets only SP; gcc's 32-bit stack addressing needs the upper half of ESP to be zero.
        movzwl  %sp, %esp
        cld
        # DOS does not clear the memory a .COM program receives: zero .bss, a word at a time, before any code
        # reads it.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorw    %ax, %ax
        shrw    $1, %cx
        rep stosw
        adcw    %cx, %cx
        rep stosb
        # Run the constructors of static objects, if the compiler emitted any.
        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        pushw   %si
        calll   *(%si)
        popw    %si
        addw    $4, %si
        jmp     1b
        # gcc's 16-bit functions return with a 32-bit RET, so they are called with a 32-bit CALL.
2:      calll   main
        # main does not come back (the programs end through INT 20h); should it, end with return code 0.
        int     $0x20

        # Below an 80386: one line through DOS, then the end with return code 0, before the screen mode, a file or
        # a port is touched.
needs386:
        movw    $needs386Message, %dx
        movb    $0x09, %ah
        int     $0x21
        int     $0x20
needs386Message:
        .ascii  "This program needs an 80386 or later.\r\n$"

        .section .note.GNU-stack, "", @progbits
