#!/usr/bin/python3
"""The ports that the .COM programs touch, logged while they run on a small PC model in an x86 emulator.

usage: port_use_test.py TITLE.COM SETUP.COM SAMPLES_DIR

Each program is loaded as DOS loads a .COM into an x86 emulator in real mode, with the BIOS and DOS services that
it calls answered here (video mode and cursor, equipment list, keyboard, FCB files on the samples), the timer's
channel 0 counting down as time passes, and every IN and OUT logged. What the log must show:
- title, with no picture and with the sample picture: every OUT 43h is the latch command 00h for channel 0,
  followed by the two reads of the count from port 40h; a wait touches no other port (the run without a picture
  touches no other port at all).
- setup, with a key that the first question refuses: the tone writes channel 2's divisor to port 42h twice, low
  byte then high byte, then turns the speaker on through port 61h (read, then written with bits 0 and 1 set),
  waits with the timer, and turns it off again through port 61h.
Exit status 0 when all holds, 1 when not, 77 when the Python unicorn module (Debian python3-unicorn) is missing.
"""
import os
import sys

try:
    from unicorn import Uc, UcError, UC_ARCH_X86, UC_MODE_16, UC_HOOK_INTR, UC_HOOK_INSN
    from unicorn.x86_const import (UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CS, UC_X86_REG_CX, UC_X86_REG_DS,
                                   UC_X86_REG_DX, UC_X86_REG_EFLAGS, UC_X86_REG_ES, UC_X86_REG_SP, UC_X86_REG_SS,
                                   UC_X86_INS_IN, UC_X86_INS_OUT)
except ImportError:
    print("SKIP: the Python unicorn module is missing (scripts/install-deps --tests installs python3-unicorn)")
    sys.exit(77)

PSP = 0x1000
ZERO_FLAG = 0x40
# Timer input clocks that pass with each port access: a reading (three accesses) is a few microseconds.
CLOCKS_PER_ACCESS = 50
CTRL_C = 0x2E03


class Pc:
    """A colour PC in mode 3 with the files of one directory, the keys given, and a log of port accesses."""

    def __init__(self, com, files, keys):
        self.uc = Uc(UC_ARCH_X86, UC_MODE_16)
        self.uc.mem_map(0, 0x110000)
        self.uc.mem_write(PSP * 16, b"\xcd\x20")
        self.uc.mem_write(PSP * 16 + 0x100, com)
        for register in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
            self.uc.reg_write(register, PSP)
        self.uc.reg_write(UC_X86_REG_SP, 0xFFFE)
        self.uc.reg_write(UC_X86_REG_EFLAGS, 0x0202)
        self.files = {name.upper(): data for name, data in files.items()}
        self.open_files = {}
        self.keys = list(keys)
        self.mode = 3
        self.shown_modes = []  # the modes set, in order
        self.cursor = (0, 0)
        self.dta = (PSP, 0x80)
        self.clocks = 0
        self.latched = []
        self.retrace = 0
        self.log = []  # ("in" | "out", port, value)
        self.faults = []
        self.ended = None
        self.uc.hook_add(UC_HOOK_INTR, self.on_interrupt)
        self.uc.hook_add(UC_HOOK_INSN, self.on_in, None, 1, 0, UC_X86_INS_IN)
        self.uc.hook_add(UC_HOOK_INSN, self.on_out, None, 1, 0, UC_X86_INS_OUT)

    def run(self):
        try:
            self.uc.emu_start(PSP * 16 + 0x100, 0, count=200_000_000)
        except UcError as error:
            self.faults.append(f"emulation stopped: {error}")
        if self.ended is None and not self.faults:
            self.faults.append("the program did not end")
        return self

    def fault(self, text):
        self.faults.append(text)
        self.uc.emu_stop()

    # ---- Ports: channel 0 counts down by 2 a clock (mode 3), the BIOS tick count follows it ----

    def count(self):
        return (-2 * self.clocks) & 0xFFFF

    def advance(self):
        self.clocks += CLOCKS_PER_ACCESS
        self.uc.mem_write(0x46C, (self.clocks // 65536).to_bytes(4, "little"))

    def on_in(self, uc, port, size, _):
        self.advance()
        if port == 0x40:
            if not self.latched:
                count = self.count()
                self.latched = [count & 0xFF, count >> 8]
            value = self.latched.pop(0)
        elif port == 0x3DA:
            # Retrace (bits 0 and 3) on every other read, so that waits for it end.
            self.retrace ^= 0x09
            value = self.retrace
        elif port == 0x61:
            value = 0x30
        else:
            value = 0xFF
        self.log.append(("in", port, value))
        return value

    def on_out(self, uc, port, size, value, _):
        self.advance()
        value &= 0xFF
        self.log.append(("out", port, value))
        if port == 0x43 and value == 0x00:
            count = self.count()
            self.latched = [count & 0xFF, count >> 8]

    # ---- BIOS and DOS ----

    def reg(self, register):
        return self.uc.reg_read(register)

    def set(self, register, value):
        self.uc.reg_write(register, value & 0xFFFF)

    def set_al(self, value):
        self.set(UC_X86_REG_AX, (self.reg(UC_X86_REG_AX) & 0xFF00) | (value & 0xFF))

    def on_interrupt(self, uc, number, _):
        ah = self.reg(UC_X86_REG_AX) >> 8
        al = self.reg(UC_X86_REG_AX) & 0xFF
        if number == 0x10:
            self.video(ah, al)
        elif number == 0x11:
            self.set(UC_X86_REG_AX, 0x0020)  # initial video mode 80x25 colour
        elif number == 0x16:
            self.keyboard(ah)
        elif number == 0x21:
            self.dos(ah)
        elif number == 0x20:
            self.ended = 0
            uc.emu_stop()
        else:
            self.fault(f"INT {number:02X}h AH={ah:02X}h")

    def video(self, ah, al):
        if ah == 0x00:
            self.mode = al & 0x7F
            self.shown_modes.append(self.mode)
        elif ah == 0x0F:
            self.set(UC_X86_REG_AX, ((40 if self.mode in (0, 1, 4, 5) else 80) << 8) | self.mode)
            self.set(UC_X86_REG_BX, self.reg(UC_X86_REG_BX) & 0x00FF)
        elif ah == 0x02:
            dx = self.reg(UC_X86_REG_DX)
            self.cursor = (dx >> 8, dx & 0xFF)
        elif ah == 0x03:
            self.set(UC_X86_REG_DX, (self.cursor[0] << 8) | self.cursor[1])
            self.set(UC_X86_REG_CX, 0x0607)
        elif ah == 0x0B:
            pass
        else:
            self.fault(f"INT 10h AH={ah:02X}h")

    def keyboard(self, ah):
        flags = self.reg(UC_X86_REG_EFLAGS)
        if ah == 0x00:
            if not self.keys:
                self.fault("the program read a key after the last one")
                return
            self.set(UC_X86_REG_AX, self.keys.pop(0))
        elif ah == 0x01:
            # Keys are handed over only when the program waits for one, so none is dropped as typed ahead.
            self.uc.reg_write(UC_X86_REG_EFLAGS, flags | ZERO_FLAG)
        else:
            self.fault(f"INT 16h AH={ah:02X}h")

    def fcb_address(self):
        return self.reg(UC_X86_REG_DS) * 16 + self.reg(UC_X86_REG_DX)

    def fcb_word(self, fcb, offset, size=2):
        return int.from_bytes(self.uc.mem_read(fcb + offset, size), "little")

    def set_fcb(self, fcb, offset, value, size=2):
        self.uc.mem_write(fcb + offset, value.to_bytes(size, "little"))

    def read_records(self, fcb, first, count):
        """Copies records into the transfer area: the number read whole or in part, and the DOS result."""
        data = self.open_files.get(fcb)
        if data is None:
            return 0, 1
        size = self.fcb_word(fcb, 0x0E)
        done = 0
        result = 0
        for record in range(first, first + count):
            chunk = data[record * size:(record + 1) * size]
            if not chunk:
                result = 1
                break
            self.uc.mem_write(self.dta[0] * 16 + self.dta[1] + done * size, chunk.ljust(size, b"\0"))
            done += 1
            if len(chunk) < size:
                result = 3
                break
        return done, result

    def dos(self, ah):
        if ah == 0x0F:  # open
            fcb = self.fcb_address()
            raw = bytes(self.uc.mem_read(fcb + 1, 11))
            name = raw[:8].decode("latin-1").rstrip() + "." + raw[8:].decode("latin-1").rstrip()
            data = self.files.get(name.upper())
            if data is None:
                self.set_al(0xFF)
                return
            self.open_files[fcb] = data
            self.set_fcb(fcb, 0x0C, 0)
            self.set_fcb(fcb, 0x0E, 128)
            self.set_fcb(fcb, 0x10, len(data), 4)
            self.set_al(0)
        elif ah == 0x10:  # close
            self.open_files.pop(self.fcb_address(), None)
            self.set_al(0)
        elif ah == 0x14:  # sequential read
            fcb = self.fcb_address()
            record = self.fcb_word(fcb, 0x0C) * 128 + self.fcb_word(fcb, 0x20, 1)
            done, result = self.read_records(fcb, record, 1)
            record += done
            self.set_fcb(fcb, 0x0C, record // 128)
            self.set_fcb(fcb, 0x20, record % 128, 1)
            self.set_al(result)
        elif ah == 0x19:  # current drive
            self.set_al(0)
        elif ah == 0x1A:  # set transfer address
            self.dta = (self.reg(UC_X86_REG_DS), self.reg(UC_X86_REG_DX))
        elif ah == 0x27:  # random block read
            fcb = self.fcb_address()
            width = 4 if self.fcb_word(fcb, 0x0E) < 64 else 3
            first = self.fcb_word(fcb, 0x21, width)
            done, result = self.read_records(fcb, first, self.reg(UC_X86_REG_CX))
            self.set_fcb(fcb, 0x21, first + done, width)
            self.set(UC_X86_REG_CX, done)
            self.set_al(result)
        else:
            self.fault(f"INT 21h AH={ah:02X}h")


def timer_readings_only(log, where):
    """Failures unless every OUT 43h is the latch command followed by the two reads of port 40h."""
    failures = []
    for i, (direction, port, value) in enumerate(log):
        if direction == "out" and port == 0x43:
            if value != 0x00:
                failures.append(f"{where}: OUT 43h with {value:02X}h, not the latch command for channel 0")
            if [(direction, port) for direction, port, _ in log[i + 1:i + 3]] != [("in", 0x40), ("in", 0x40)]:
                failures.append(f"{where}: the latch at access {i} is not followed by two reads of port 40h")
        elif port in (0x40, 0x43):
            if direction == "in" and port == 0x40:
                continue
            failures.append(f"{where}: {direction.upper()} {port:02X}h")
    if not any(port == 0x43 for _, port, _ in log):
        failures.append(f"{where}: the timer was never read: the waits are not timed")
    return failures


def check_title(com, samples):
    failures = []
    pc = Pc(com, {}, []).run()
    failures += [f"title without a picture: {text}" for text in pc.faults]
    other = sorted({port for _, port, _ in pc.log} - {0x40, 0x43})
    if other:
        failures.append("title without a picture: ports other than the timer's: " +
                        ", ".join(f"{port:X}h" for port in other))
    failures += timer_readings_only(pc.log, "title without a picture")

    picture = open(os.path.join(samples, "veltitle.pic"), "rb").read()
    pc = Pc(com, {"veltitle.pic": picture}, []).run()
    failures += [f"title with the picture: {text}" for text in pc.faults]
    if pc.shown_modes != [4, 3]:
        failures.append(f"title with the picture: modes set {pc.shown_modes}, not 4 for the show and then 3")
    failures += timer_readings_only([entry for entry in pc.log if entry[1] in (0x40, 0x42, 0x43)],
                                    "title with the picture")
    return failures


def check_setup(com, samples):
    files = {name: open(os.path.join(samples, name), "rb").read() for name in ("vel.exe", "kelp.exe")}
    # "x" is refused by the first question and sounds the error tone; Ctrl-C then ends the run.
    pc = Pc(com, files, [0x2D78, CTRL_C]).run()
    failures = [f"setup: {text}" for text in pc.faults]
    if pc.keys:
        failures.append("setup: did not read both keys")
    log = pc.log
    first = next((i for i, (direction, port, _) in enumerate(log) if port == 0x42), None)
    if first is None:
        return failures + ["setup: no tone: port 42h never written"]
    start = log[first:first + 4]
    shape = [(direction, port) for direction, port, _ in start]
    if shape != [("out", 0x42), ("out", 0x42), ("in", 0x61), ("out", 0x61)]:
        failures.append(f"setup: the tone starts {shape}, not OUT 42h twice, IN 61h, OUT 61h")
    elif start[3][2] != start[2][2] | 0x03:
        failures.append(f"setup: the speaker written as {start[3][2]:02X}h, not {start[2][2] | 3:02X}h")
    rest = log[first + 4:]
    off = next((i for i, (direction, port, _) in enumerate(rest) if port == 0x61), None)
    if off is None or rest[off][0] != "out" or rest[off][2] != start[2][2] & ~0x03 & 0xFF:
        failures.append("setup: the speaker is not turned off again through port 61h")
    else:
        failures += timer_readings_only(rest[:off], "setup's tone")
    failures += timer_readings_only([entry for entry in log if entry[1] in (0x40, 0x43)], "setup")
    unknown = sorted({port for _, port, _ in log} - {0x40, 0x42, 0x43, 0x61, 0x3DA, 0x3D8, 0x3D9})
    if unknown:
        failures.append("setup: unexpected ports " + ", ".join(f"{port:X}h" for port in unknown))
    return failures


def main():
    if len(sys.argv) != 4:
        print(__doc__.splitlines()[2], file=sys.stderr)
        return 2
    title, setup, samples = sys.argv[1:]
    failures = check_title(open(title, "rb").read(), samples) + check_setup(open(setup, "rb").read(), samples)
    for failure in failures:
        print(f"FAIL {failure}")
    if not failures:
        print("ok: waits read the timer through ports 43h and 40h only; the tone is 42h twice, then 61h")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
