#!/usr/bin/env bash
# build/setup on a block device: a loop device over a FAT floppy image (losetup), --show and --set through it as
# through the image, and the device refused for writing while another open holds it exclusively. Needs root and
# a free loop device; reported as skipped (77) where the machine allows none.
# usage: block_device_test.sh SETUP SAMPLES_DIR
set -euo pipefail
setup=$1 samples=$2
for tool in losetup mkfs.fat mcopy mmd python3; do
  command -v $tool >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
device=
cleanup() { [ -n "$device" ] && losetup -d "$device" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkfs.fat -C "$work/disk.img" 1440 >/dev/null
MTOOLS_SKIP_CHECK=1 mmd -i "$work/disk.img" ::/VEL
MTOOLS_SKIP_CHECK=1 mcopy -i "$work/disk.img" "$samples/vel.exe" ::/VEL/VEL.EXE
MTOOLS_SKIP_CHECK=1 mcopy -i "$work/disk.img" "$samples/kelp.exe" ::/VEL/KELP.EXE
cp "$work/disk.img" "$work/reference.img"
device=$(losetup --show -f "$work/disk.img" 2>/dev/null) || { device=; echo "skipped: no loop device here"; exit 77; }
[ -b "$device" ] || { echo "skipped: $device is no block device"; exit 77; }
failed=0
expect() { if ! eval "$1"; then echo "FAIL: $2"; failed=1; fi; }
"$setup" --show -C "$work/reference.img:/VEL" >"$work/image.txt"
"$setup" --show -C "$device:/VEL" >"$work/device.txt" 2>"$work/err" || true
expect 'cmp -s "$work/image.txt" "$work/device.txt"' "--show through $device differs from the image's: $(cat "$work/err")"
# Another open with O_EXCL (as a mount holds it): the device is read, not written.
python3 -c 'import os, sys, time; os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL); print("held", flush=True); time.sleep(30)' \
  "$device" >"$work/held" &
holder=$!
for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.05; done
status=0
"$setup" --set clock=false -C "$device:/VEL" >"$work/out" 2>"$work/err" || status=$?
kill $holder; wait $holder 2>/dev/null || true
expect '[ $status -ne 0 ] && grep -q "the device is in use" "$work/err"' "a held device was not refused: $(cat "$work/err")"
losetup -d "$device"; device=
expect 'cmp -s "$work/disk.img" "$work/reference.img"' "a refused --set changed the device"
device=$(losetup --show -f "$work/disk.img")
"$setup" --set clock=false -C "$device:/VEL" >"$work/out" 2>"$work/err" || { echo "FAIL: --set on $device: $(cat "$work/err")"; failed=1; }
# A journal that a run stopped between two pages of a write to the device left beside its node: the next run puts
# its old bytes back into the device and removes it, as for an image file.
journal="$(dirname "$device")/.$(basename "$device").velmora-journal"
offset=$(python3 - "$device" "$journal" "$samples/vel.exe" <<'PY'
import fcntl, os, struct, sys
device, journal, vel = sys.argv[1:]
fd = os.open(device, os.O_RDONLY)
size = struct.unpack("Q", fcntl.ioctl(fd, 0x80081272, b"\0" * 8))[0]  # BLKGETSIZE64
disk = os.pread(fd, size, 0)
os.close(fd)
offset = disk.find(open(vel, "rb").read(512)) + 100
now = disk[offset:offset + 16]
old, new = b"\x5a" * 8 + now[8:], now[:8] + b"\x77" * 8
body = b"VELJRNL1" + struct.pack("<QQQII", os.stat(device).st_ino, size, size, 4, 1) + b"disk"
body += struct.pack("<QI", offset, 16) + old + new
hash = 0xcbf29ce484222325
for byte in body: hash = ((hash ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
open(journal, "wb").write(body + struct.pack("<Q", hash))
print(offset)
PY
)
"$setup" --show -C "$device:/VEL" >/dev/null 2>"$work/err" || true
expect 'grep -q "old bytes were put back" "$work/err" && [ ! -e "$journal" ]' "the device's journal was not used: $(cat "$work/err")"
expect '[ "$(dd if="$device" bs=1 skip="$offset" count=8 2>/dev/null | od -An -tx1 | tr -d " \n")" = 5a5a5a5a5a5a5a5a ]' \
  "the device's old bytes were not put back"
rm -f "$journal"
"$setup" --set clock=false -C "$device:/VEL" >/dev/null 2>&1 || { echo "FAIL: --set after the recovery"; failed=1; }
"$setup" --set clock=false -C "$work/reference.img:/VEL" >/dev/null
losetup -d "$device"; device=
"$setup" --show --json -C "$work/disk.img:/VEL" >"$work/device.json"
"$setup" --show --json -C "$work/reference.img:/VEL" >"$work/image.json"
expect 'cmp -s "$work/device.json" "$work/image.json"' "--set through the device wrote other settings than through the image"
expect 'grep -q "\"clock\": *false" "$work/device.json"' "--set through the device did not take"
[ "$failed" -eq 0 ] && echo "the loop device reads and writes as its image"
exit "$failed"
