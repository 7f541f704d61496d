# The .COM entry: DOS jumps to 0100h with CS = DS = ES = SS at the PSP and SP near the top of the segment.
        .code16
        .section .text.entry, "ax", @progbits
        .globl _start
_start:
        # The memory check comes first, in 8086 instructions, before anything is pushed on a stack that may lie
        # outside the program's memory. DOS puts the first segment after the memory block it gave the program at
        # PSP:0002; the block must hold the code, the data, .bss and the stack. DOS may set SP near the top of the
        # 64 KB segment even when the block is smaller: the stack is then moved to the block's top, so that it
        # never runs over memory that belongs to DOS or to another program.
        movw    2, %ax
        movw    %cs, %dx
        subw    %dx, %ax
        cmpw    $0x1000, %ax
        jae     3f
        movw    %ax, %bx
        movb    $4, %cl
        shlw    %cl, %bx
        movw    %bx, %sp
        cmpw    $__memory_paragraphs, %ax
        jb      noMemory
3:
        # The CPU check uses only 8086 instructions too: everything gcc makes needs an 80386 (32-bit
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
        jmp     4f
        # Too little memory: the same way out, before .bss is cleared or the program's first instruction runs.
noMemory:
        movw    $noMemoryMessage, %dx
4:      movb    $0x09, %ah
        int     $0x21
        int     $0x20
needs386Message:
        .ascii  "This program needs an 80386 or later.\r\n$"
noMemoryMessage:
        .ascii  "Not enough memory to run this program.\r\n$"

        .section .note.GNU-stack, "", @progbits
