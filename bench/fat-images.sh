#!/usr/bin/env bash
# Measures build/setup --show, --set and build/title on FAT disk images: wall time, peak memory, and the bytes of
# the image read (strace -y, when strace can trace), against mcopy copying VEL.EXE and KELP.EXE out of the same
# image. Images: a 1.44 MB floppy, a 32 MB FAT16 hard-disk volume (mkfs.fat and mcopy), a 2 GB sparse FAT16
# volume, and 34 MB FAT16 volumes whose 1,000 and 32,000 directories start at successive clusters of one long
# chain (bench/crafted-image.py). Measured, not asserted.
# usage: bench/fat-images.sh [--short] [BUILD_DIR]   (after scripts/build)
#   --short   the floppy and the 1,000-directory image only, to see that the bench works (the suite runs it so)
set -euo pipefail
cd "$(dirname "$0")/.."
short=false
while [ $# -gt 0 ]; do
  case "$1" in
    --short) short=true; shift ;;
    --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fat-images: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=$(cd "${1:-build}" && pwd)
samples=$build/samples
[ -x "$build/setup" ] && [ -f "$samples/vel.exe" ] || { echo "fat-images: no $build/setup or samples: run scripts/build" >&2; exit 1; }
for tool in mkfs.fat mcopy python3; do
  command -v $tool >/dev/null || { echo "fat-images: $tool is missing (apt-get install dosfstools mtools python3)" >&2; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fat-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
tracing=false
command -v strace >/dev/null && strace -f -qq -o /dev/null true 2>/dev/null && tracing=true
files=(VEL/VEL.EXE="$samples/vel.exe" VEL/KELP.EXE="$samples/kelp.exe" VEL/VELTITLE.PIC="$samples/veltitle.pic")

make_image() {  # make_image NAME: the image $work/NAME.img
  local image=$work/$1.img
  case "$1" in
    floppy-1.44MB|hard-disk-32MB)
      if [ "$1" = floppy-1.44MB ]; then mkfs.fat -C "$image" 1440 >/dev/null; else mkfs.fat -F 16 -C "$image" 32768 >/dev/null; fi
      MTOOLS_SKIP_CHECK=1 mmd -i "$image" ::/VEL
      for pair in "${files[@]}"; do MTOOLS_SKIP_CHECK=1 mcopy -i "$image" "${pair#*=}" "::/${pair%%=*}"; done ;;
    sparse-2GB) python3 bench/crafted-image.py --megabytes 2047 --cluster-kb 32 "$image" "${files[@]}" ;;
    shared-chain-1000) python3 bench/crafted-image.py --megabytes 34 --cluster-kb 1 --shared-chain 1000 "$image" "${files[@]}" ;;
    shared-chain-32000) python3 bench/crafted-image.py --megabytes 34 --cluster-kb 1 --shared-chain 32000 "$image" "${files[@]}" ;;
  esac
}

# measure LABEL IMAGE WHAT COMMAND...: one row: wall seconds and peak memory of a plain run, and the bytes of the
# image read in a traced run of the same command on a fresh copy of the image.
measure() {
  local label=$1 image=$2 what=$3 start end seconds memory read_bytes="-"
  shift 3
  cp --sparse=always "$image" "$work/run.img"
  local command=("${@//$image/$work/run.img}")
  start=$(date +%s.%N)
  /usr/bin/env time -f %M -o "$work/memory" "${command[@]}" </dev/null >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  if $tracing; then
    cp --sparse=always "$image" "$work/run.img"
    strace -f -qq -y -e trace=read,pread64,readv,preadv -o "$work/trace" "${command[@]}" </dev/null >/dev/null 2>&1 || true
    read_bytes=$(grep -F "<$work/run.img>" "$work/trace" | awk -F'= ' '$NF > 0 {sum += $NF} END {print sum + 0}')
  fi
  rm -f "$work/run.img" "$work/VEL.EXE" "$work/KELP.EXE"
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}')
  memory=$(tail -1 "$work/memory")
  printf '  %-20s %-24s %6s s %8s KB %12s\n' "$label" "$what" "$seconds" "$memory" "$read_bytes"
}

names=(floppy-1.44MB hard-disk-32MB sparse-2GB shared-chain-1000 shared-chain-32000)
$short && names=(floppy-1.44MB shared-chain-1000)
$tracing || echo "(strace cannot trace here: no bytes-read figures)"
printf '  %-20s %-24s %8s %11s %12s\n' image command wall "peak memory" "bytes read"
for name in "${names[@]}"; do
  make_image "$name"
  image=$work/$name.img
  measure "$name" "$image" "setup --show" "$build/setup" --show -C "$image:/VEL"
  measure "$name" "$image" "setup --set" "$build/setup" --set clock=false pageLength=60 -C "$image:/VEL"
  measure "$name" "$image" "title" "$build/title" --delay-unit 0 -C "$image:/VEL"
  measure "$name" "$image" "mcopy VEL.EXE KELP.EXE" env MTOOLS_SKIP_CHECK=1 mcopy -n -i "$image" ::/VEL/VEL.EXE \
    ::/VEL/KELP.EXE "$work/"
  rm -f "$image"
done
