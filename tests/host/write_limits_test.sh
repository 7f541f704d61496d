#!/usr/bin/env bash
# build/setup against the host's real limits on a write. Each file ends with its whole old or whole new search
# area, the run says which with its messages and exit code, and standard error names the cause of each failed
# write beside the program's own "Error writing".
#   file-size: a file-size limit that cuts vel.exe's search area, with SIGXFSZ as the default leaves it and as a
#     shell that ignores it leaves it.
#   file-system (in a user and mount namespace, on a tmpfs of its own): a small file system that is full while
#     vel.exe's search area is partly a hole (refused before any byte goes: its modification time and allocated
#     blocks stay as they were); a read-only mount; and title --png over an existing PNG on a full file system.
# Where user namespaces are not available the file-system group cannot run and exits 77, which CTest reports as
# skipped.
# usage: tests/host/write_limits_test.sh SETUP_BINARY TITLE_BINARY SAMPLES_DIR file-size|file-system
. "$(dirname "$0")/../support/test_preamble.sh"

setup=$1
title=$2
samples=$3
group=$4

# check CASE DIR STATUS EXPECTED_STATUS OUTPUT ERRORS VEL KELP VEL_CAUSE KELP_CAUSE: the exit status, the
# messages in the output, each file against the expected one (a copy of what it should now hold), and the cause
# of each failed write on standard error (an empty cause: the file is configured).
check() {
  local name=$1 dir=$2 status=$3 expected_status=$4 output=$5 errors=$6 vel=$7 kelp=$8 vel_cause=$9 kelp_cause=${10}
  [ "$status" -eq "$expected_status" ] || fail "$name: exit status $status, expected $expected_status"
  cmp -s "$dir/vel.exe" "$vel" || fail "$name: vel.exe is not as expected"
  cmp -s "$dir/kelp.exe" "$kelp" || fail "$name: kelp.exe is not as expected"
  local file cause
  for file in vel.exe kelp.exe; do
    if [ "$file" = vel.exe ]; then cause=$vel_cause; else cause=$kelp_cause; fi
    if [ -z "$cause" ]; then
      grep -qx "Configured $file" <<<"$output" || fail "$name: no \"Configured $file\" in: $output"
    else
      grep -qx "Error writing $file" <<<"$output" || fail "$name: no \"Error writing $file\" in: $output"
      grep -q "^setup: .*/$file: not written: $cause" <<<"$errors" ||
        fail "$name: no cause \"$cause\" for $file on standard error: $errors"
    fi
  done
}

keys=$'1\rN\r2\r'

# What kelp.exe becomes with these keys, from a run without limits.
mkdir "$work/reference"
cp "$samples/vel.exe" "$samples/kelp.exe" "$work/reference/"
printf '%s' "$keys" | "$setup" -C "$work/reference" --delay-unit 0 >/dev/null || fail "the run without limits failed"
cmp -s "$work/reference/vel.exe" "$samples/vel.exe" && fail "the keys do not change vel.exe"

if [ "$group" = file-size ]; then
  # vel.exe's search area starts at byte 16,896 and ends at 19,456; kelp.exe's lies below 12,000 bytes. A limit
  # between them cuts vel.exe's write and leaves kelp.exe's.
  for how in default ignored; do
    dir="$work/limit-$how"
    mkdir "$dir"
    cp "$samples/vel.exe" "$samples/kelp.exe" "$dir/"
    if [ "$how" = default ]; then
      output=$(printf '%s' "$keys" | prlimit --fsize=17330 "$setup" -C "$dir" --delay-unit 0 2>"$work/errors")
    else
      # A parent that ignores SIGXFSZ (as Python does) hands that on: the write would then stop part-way.
      output=$(printf '%s' "$keys" | python3 -c 'import resource, os, signal, sys
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (17330, 17330))
os.execv(sys.argv[1], sys.argv[1:])' "$setup" -C "$dir" --delay-unit 0 2>"$work/errors")
    fi
    check "file-size limit, SIGXFSZ $how" "$dir" $? 1 "$output" "$(cat "$work/errors")" "$samples/vel.exe" \
      "$work/reference/kelp.exe" "File too large (past the file-size limit)" ""
  done
  passed "all file-size limit cases passed"
fi

# A tmpfs of its own, in a user and mount namespace (no privileges needed where the kernel allows them).
if ! unshare -r -m true 2>/dev/null; then
  echo "SKIP: user namespaces are not available: the file-system cases cannot run"
  exit 77
fi

# A vel.exe whose search area (bytes 2,816 to 5,375) reaches into a page that is a hole: the block lies in the
# first page, the area's last 1,280 bytes are zero and take no room until written.
python3 - "$samples/vel.exe" "$work/vel-sparse" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
old_area = 16 * ((data[14] | data[15] << 8) + 32)
area = data[old_area:old_area + 2560]
assert area.find(b'\xca\x53') + 47 <= 4096 - 2816, 'the block must lie in the first page'
data[14], data[15] = 144, 0  # the search area at 16 * (144 + 32) = 2,816
data[2816:2816 + 2560] = area
data[4096:8192] = bytes(4096)
with open(sys.argv[2], 'wb') as out:
    out.write(data[:4096])
    out.seek(8192)
    out.write(data[8192:])
EOF
cp "$work/vel-sparse" "$work/vel-expected"

# files_back STATUS LEAST DIR: after a run in a namespace (its status from LEAST up: its file system could not be
# set up, which fails the group), the files that it copied out go back into DIR to be checked.
files_back() {
  if [ "$1" -ge "$2" ]; then
    echo "FAIL: no tmpfs could be set up in a user namespace (status $1)"
    exit 1
  fi
  mv "$work/vel.exe" "$work/kelp.exe" "$3/"
}

# On the full file system there is room for vel.exe's journal (two pages: the area's old and new bytes) and then
# none for the hole, and room for kelp.exe's (one page): two pages are set free just before the run.
dir="$work/full"
mkdir "$dir"
output=$(printf '%s' "$keys" | unshare -r -m sh -c '
  mount -t tmpfs -o size=128k none "$1" || exit 99
  cp --sparse=always "$2" "$1/vel.exe" && cp "$3" "$1/kelp.exe" || exit 98
  touch -d "2001-02-03 04:05:06" "$1/vel.exe" || exit 98
  stat -c "%y %b" "$1/vel.exe" > "$5/vel.before"
  head -c 8192 /dev/zero > "$1/spare" || exit 98
  dd if=/dev/zero of="$1/filler" bs=4096 2>/dev/null
  rm "$1/spare"
  "$4" -C "$1" --delay-unit 0 2>"$5/errors"
  status=$?
  stat -c "%y %b" "$1/vel.exe" > "$5/vel.after"
  ls -A "$1" > "$5/files"
  cp "$1/vel.exe" "$1/kelp.exe" "$5/"
  exit $status' sh "$dir" "$work/vel-sparse" "$samples/kelp.exe" "$setup" "$work")
status=$?
files_back "$status" 98 "$dir"
check "full file system, search area partly a hole" "$dir" "$status" 1 "$output" "$(cat "$work/errors")" \
  "$work/vel-expected" "$work/reference/kelp.exe" "No space left on device" ""
# Refused before any byte went: not even a byte put back again, which would change the time and take the block.
cmp -s "$work/vel.before" "$work/vel.after" ||
  fail "full file system: vel.exe's time or allocated blocks changed: $(cat "$work/vel.before") -> $(cat "$work/vel.after")"
[ "$(tr '\n' ' ' < "$work/files")" = "filler kelp.exe vel.exe " ] ||
  fail "full file system: the directory holds: $(cat "$work/files")"

# A read-only mount: both files read and asked about, neither written, each with the cause.
dir="$work/read-only"
mkdir "$dir"
output=$(printf '%s' "$keys" | unshare -r -m sh -c '
  mount -t tmpfs -o size=128k none "$1" || exit 99
  cp "$2" "$3" "$1/" || exit 98
  mount -o remount,ro "$1" || exit 97
  "$4" -C "$1" --delay-unit 0 2>"$5/errors"
  status=$?
  cp "$1/vel.exe" "$1/kelp.exe" "$5/"
  exit $status' sh "$dir" "$samples/vel.exe" "$samples/kelp.exe" "$setup" "$work")
status=$?
files_back "$status" 97 "$dir"
check "read-only mount" "$dir" "$status" 1 "$output" "$(cat "$work/errors")" "$samples/vel.exe" "$samples/kelp.exe" \
  "Read-only file system" "Read-only file system"

# title --png over a PNG on a full file system.
# A picture of noise makes a PNG of many pages, far more than the old PNG's one page.
head -c 100 /dev/urandom > "$work/old.png"
head -c 10000 /dev/urandom > "$work/veltitle.pic"
dir="$work/full-png"
mkdir "$dir"
unshare -r -m sh -c '
  mount -t tmpfs -o size=64k none "$1" || exit 99
  cp "$2" "$3" "$1/" || exit 98
  dd if=/dev/zero of="$1/filler" bs=1024 2>/dev/null
  "$4" -C "$1" --delay-unit 0 --png "$1/old.png" </dev/null >/dev/null 2>"$5/png.err"
  status=$?
  rm "$1/filler"
  ls -A "$1" > "$5/png.files"
  cp "$1/old.png" "$5/png.after"
  exit $status' sh "$dir" "$work/veltitle.pic" "$work/old.png" "$title" "$work"
status=$?
if [ "$status" -ge 98 ]; then
  echo "FAIL: no tmpfs could be set up in a user namespace (status $status)"
  exit 1
fi
[ "$status" -eq 1 ] || fail "title --png on a full file system: exit status $status, expected 1"
cmp -s "$work/png.after" "$work/old.png" || fail "title --png on a full file system changed the old PNG"
[ "$(tr '\n' ' ' < "$work/png.files")" = "old.png veltitle.pic " ] ||
  fail "title --png on a full file system left: $(cat "$work/png.files")"
grep -q 'No space left on device' "$work/png.err" || fail "title --png: no message of the full disk: $(cat "$work/png.err")"

passed "all file-system cases passed"
