# The .COM entry: DOS jumps to 0100h with CS = DS = ES = SS at the PSP and SP near the top of the segment.
        .code16
        .section .text.entry, "ax", @progbits
        .globl _start
_start:
        # DOS sets only SP; gcc's 32-bit stack addressing needs the upper half of ESP to be zero.
        movzwl  %sp, %esp
        cld
        # DOS does not clear the memory a .COM program receives: zero .bss before any code reads it.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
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

        .section .note.GNU-stack, "", @progbits
