/* Lays out a .COM program: one segment, loaded at offset 0100h behind the PSP, entry at its first byte. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Bytes kept free for the stack between the end of .bss and the top of the 64 KB segment. */
stackBytes = 0x1000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.entry))
        *(.text.startup .text.startup.*)
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : {
        *(.data .data.*)
    }
    /* Not in the file: the startup code zeroes it. */
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.comment)
        *(.note*)
        *(.eh_frame*)
        *(.fini_array*)
        *(.dtors)
    }
}

/* The memory the program needs from the start of its PSP, in paragraphs: code, data, .bss and the stack. The
   startup code checks the block DOS gave against it. */
__memory_paragraphs = (__bss_end + stackBytes + 15) / 16;

ASSERT(__bss_end <= 0x10000 - stackBytes, "the program and its data leave too little room for the stack in 64 KB")
