#!/usr/bin/env bash
# build/setup and build/title on a crafted FAT16 image whose 1,000 directories start at successive clusters of one
# long chain: each run ends well within its bound and reads fewer bytes of the image than the image holds (each
# cluster read at most once: a volume read in time linear in its size), and --show, --set and title work on the
# files beside them, also with the image in each container (VHD, VDI, qcow2, VMDK) where qemu-img is here. The
# bytes read are counted by strace where it can trace; the time bound holds everywhere.
# usage: crafted_image_test.sh SETUP TITLE SAMPLES_DIR
set -euo pipefail
setup=$1 title=$2 samples=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=$work/shared.img
python3 "$root/bench/crafted-image.py" --megabytes 34 --cluster-kb 1 --shared-chain 1000 "$image" \
  VEL/VEL.EXE="$samples/vel.exe" VEL/KELP.EXE="$samples/kelp.exe" VEL/VELTITLE.PIC="$samples/veltitle.pic"
failed=0
tracing=false
command -v strace >/dev/null && strace -f -qq -o /dev/null true 2>/dev/null && tracing=true
image_bytes=$(stat -c %s "$image")
check() {  # check WHAT EXPECTED-EXIT COMMAND...: the command ends within 20 s with the exit code.
  local what=$1 expected=$2 status=0
  shift 2
  if $tracing; then
    timeout 20 strace -f -qq -y -e trace=read,pread64,readv,preadv -o "$work/trace" "$@" </dev/null >"$work/out" \
      2>"$work/err" || status=$?
    local read_bytes
    read_bytes=$(grep -F "<$image>" "$work/trace" | awk -F'= ' '$NF > 0 {sum += $NF} END {print sum + 0}')
    echo "$what: $read_bytes bytes of the image's $image_bytes read"
    if [ "$read_bytes" -gt "$image_bytes" ]; then echo "FAIL: $what read more than the image holds"; failed=1; fi
  else
    timeout 20 "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  fi
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $what: exit $status (124: still running after 20 s), expected $expected"; cat "$work/err"; failed=1
  fi
}
check "setup --show" 0 "$setup" --show -C "$image:/VEL"
grep -q '^  clock' "$work/out" || { echo "FAIL: --show printed no settings"; failed=1; }
check "setup --set" 0 "$setup" --set clock=false -C "$image:/VEL"
check "setup --show after --set" 0 "$setup" --show --json -C "$image:/VEL"
grep -q '"clock": *false' "$work/out" || { echo "FAIL: the --set did not take"; cat "$work/out"; failed=1; }
check "title" 0 "$title" --delay-unit 0 -C "$image:/VEL"
# The same image in the containers of emulators, where qemu-img is here: the same runs within the same bounds.
raw=$image
command -v qemu-img >/dev/null || { echo "skipped: the containers (no qemu-img)"; formats=; }
for format in ${formats-vpc vdi qcow2 vmdk}; do
  image=$work/shared.$format
  qemu-img convert -f raw -O "$format" "$raw" "$image"
  image_bytes=$(stat -c %s "$image")
  check "setup --show in $format" 0 "$setup" --show -C "$image:/VEL"
  check "setup --set in $format" 0 "$setup" --set clock=true -C "$image:/VEL"
  check "setup --show in $format after --set" 0 "$setup" --show --json -C "$image:/VEL"
  grep -q '"clock": *true' "$work/out" || { echo "FAIL: the --set in $format did not take"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "all runs within their bounds"
exit "$failed"
