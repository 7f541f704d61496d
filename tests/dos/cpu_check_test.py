#!/usr/bin/python3
"""The CPU check at the start of the .COM programs, run under an emulated 8088, 80286 and 80386.

usage: cpu_check_test.py PROGRAM.COM...

Each program is loaded as DOS loads a .COM (at PSP:0100h, CS = DS = ES = SS) into an x86 emulator in real mode.
The emulator is a 386; the older CPUs are modelled in the one way the check can see them, the FLAGS word that
PUSHF stores: an 8086/8088 always has bits 12 to 15 set, an 80286 in real mode always has them clear.
- 8088 and 80286: every instruction executed is an 8086 instruction; the program prints exactly
  "This program needs an 80386 or later." and a line end through INT 21h function 09h, then ends through INT 20h
  (or INT 21h 4C00h) with return code 0, and touches no port and calls nothing else on the way.
- 80386: the program goes on into its 32-bit code with no interrupt called and no port touched before it, and
  with the system flags (trap, interrupt, direction, IOPL, nested task) as DOS left them.
- Each of them in a memory block too small for the program (PSP:0002 says where it ends): in 8086 instructions
  only, the program prints "Not enough memory to run this program." and ends with return code 0, its stack
  inside the block.
Exit status 0 when all holds, 1 when not, 77 when the Python unicorn module (Debian python3-unicorn) is missing.
"""
import sys

try:
    from unicorn import Uc, UcError, UC_ARCH_X86, UC_MODE_16, UC_HOOK_CODE, UC_HOOK_INTR, UC_HOOK_INSN
    from unicorn.x86_const import (UC_X86_REG_AX, UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_DX, UC_X86_REG_EFLAGS,
                                   UC_X86_REG_ES, UC_X86_REG_SP, UC_X86_REG_SS, UC_X86_INS_IN, UC_X86_INS_OUT)
except ImportError:
    print("SKIP: the Python unicorn module is missing (scripts/install-deps --tests installs python3-unicorn)")
    sys.exit(77)

PSP = 0x1000
START_FLAGS = 0x0202
MESSAGE = b"This program needs an 80386 or later.\r\n"
NO_MEMORY = b"Not enough memory to run this program.\r\n"
# TF, IF, DF, IOPL and NT: the flags that carry state from DOS (the arithmetic ones carry none).
SYSTEM_FLAGS = 0x7700
# Prefixes and opcodes that an 8086 does not have: operand and address size, FS and GS, the 0Fh escape, and the
# 80186 additions (PUSHA/POPA, BOUND, PUSH and IMUL with immediates, INS/OUTS, shifts by an immediate,
# ENTER/LEAVE).
NOT_8086 = {0x66, 0x67, 0x64, 0x65, 0x0F, 0x60, 0x61, 0x62, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
            0xC0, 0xC1, 0xC8, 0xC9}
LEGACY_PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}


def first_opcode(code):
    """The first byte after the prefixes an 8086 has too."""
    for byte in code:
        if byte not in LEGACY_PREFIXES:
            return byte
    return code[-1]


def run(com, cpu, block_paragraphs=0x1000):
    uc = Uc(UC_ARCH_X86, UC_MODE_16)
    uc.mem_map(0, 0x110000)
    uc.mem_write(PSP * 16, b"\xcd\x20")  # PSP:0000 is INT 20h, where a RET from the program would go
    # PSP:0002, the first segment after the memory block that DOS gave the program.
    uc.mem_write(PSP * 16 + 2, (PSP + block_paragraphs).to_bytes(2, "little"))
    uc.mem_write(PSP * 16 + 0x100, com)
    for register in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
        uc.reg_write(register, PSP)
    uc.reg_write(UC_X86_REG_SP, 0xFFFE)
    uc.reg_write(UC_X86_REG_EFLAGS, START_FLAGS)
    seen = {"output": b"", "ended": None, "faults": [], "reached_386_code": False, "flags_there": None,
            "after_pushf": False}

    def fault(text):
        seen["faults"].append(text)
        uc.emu_stop()

    def on_code(uc, address, size, _):
        if seen["after_pushf"]:
            # The word PUSHF just stored, as the modelled CPU would have stored it.
            seen["after_pushf"] = False
            sp = uc.reg_read(UC_X86_REG_SP)
            where = uc.reg_read(UC_X86_REG_SS) * 16 + sp
            word = int.from_bytes(uc.mem_read(where, 2), "little")
            if cpu == "8088":
                word |= 0xF000
            elif cpu == "80286":
                word &= 0x0FFF
            uc.mem_write(where, word.to_bytes(2, "little"))
        code = bytes(uc.mem_read(address, size))
        if first_opcode(code) == 0x9C:
            seen["after_pushf"] = True
        if code[0] in NOT_8086 or first_opcode(code) in NOT_8086:
            if cpu == "80386":
                seen["reached_386_code"] = True
                seen["flags_there"] = uc.reg_read(UC_X86_REG_EFLAGS) & 0xFFFF
                uc.emu_stop()
            else:
                fault(f"an instruction the {cpu} does not have at {address - PSP * 16:04X}h: {code.hex()}")

    def on_interrupt(uc, number, _):
        ah = uc.reg_read(UC_X86_REG_AX) >> 8
        al = uc.reg_read(UC_X86_REG_AX) & 0xFF
        if number == 0x21 and ah == 0x09:
            if uc.reg_read(UC_X86_REG_SP) > block_paragraphs * 16:
                fault(f"INT 21h with SP {uc.reg_read(UC_X86_REG_SP):04X}h outside the block")
            start = uc.reg_read(UC_X86_REG_DS) * 16 + uc.reg_read(UC_X86_REG_DX)
            text = bytes(uc.mem_read(start, 256))
            if b"$" not in text:
                fault("INT 21h 09h with no $ within 256 bytes")
                return
            seen["output"] += text[:text.index(b"$")]
        elif number == 0x20 or (number == 0x21 and ah == 0x4C):
            seen["ended"] = 0 if number == 0x20 else al
            uc.emu_stop()
        else:
            fault(f"INT {number:02X}h AH={ah:02X}h")

    def on_port(uc, port, size, *rest):
        fault(f"port {port:04X}h accessed")
        return 0

    uc.hook_add(UC_HOOK_CODE, on_code)
    uc.hook_add(UC_HOOK_INTR, on_interrupt)
    uc.hook_add(UC_HOOK_INSN, on_port, None, 1, 0, UC_X86_INS_IN)
    uc.hook_add(UC_HOOK_INSN, on_port, None, 1, 0, UC_X86_INS_OUT)
    try:
        uc.emu_start(PSP * 16 + 0x100, 0, count=10000)
    except UcError as error:
        seen["faults"].append(f"emulation stopped: {error}")
    return seen


def check(path):
    com = open(path, "rb").read()
    failures = []
    for cpu in ("8088", "80286"):
        seen = run(com, cpu)
        failures += [f"{cpu}: {text}" for text in seen["faults"]]
        if seen["output"] != MESSAGE:
            failures.append(f"{cpu}: printed {seen['output']!r}, not {MESSAGE!r}")
        if seen["ended"] != 0:
            failures.append(f"{cpu}: did not end with return code 0 (ended: {seen['ended']})")
    seen = run(com, "80386")
    failures += [f"80386: {text}" for text in seen["faults"]]
    if not seen["reached_386_code"]:
        failures.append("80386: never reached the program's 32-bit code")
    if seen["output"] or seen["ended"] is not None:
        failures.append(f"80386: printed {seen['output']!r} and ended ({seen['ended']}) instead of running")
    if seen["flags_there"] is not None and seen["flags_there"] & SYSTEM_FLAGS != START_FLAGS & SYSTEM_FLAGS:
        failures.append(f"80386: FLAGS {seen['flags_there']:04X}h after the check, not {START_FLAGS:04X}h")
    # 8 KB: less than either program needs.
    for cpu in ("8088", "80286", "80386"):
        seen = run(com, cpu, block_paragraphs=0x200)
        failures += [f"{cpu} in 8 KB: {text}" for text in seen["faults"]]
        if seen["output"] != NO_MEMORY or seen["ended"] != 0:
            failures.append(f"{cpu} in 8 KB: printed {seen['output']!r} and ended ({seen['ended']}), not "
                            f"{NO_MEMORY!r} and 0")
    return failures


def main():
    if len(sys.argv) < 2:
        print(__doc__.splitlines()[2], file=sys.stderr)
        return 2
    passed = failed = 0
    for path in sys.argv[1:]:
        failures = check(path)
        for failure in failures:
            print(f"FAIL {path}: {failure}")
        if failures:
            failed += 1
        else:
            passed += 1
            print(f"ok {path}: the 8088 and the 80286 get the one line and return code 0; the 80386 runs on")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
