#!/usr/bin/env bash
# Measures build/setup --set over many directories against a loop that copies the same files into them: wall
# time, CPU time (user + system) and system calls per directory (strace -f -c, when strace is installed) for 1,
# 100 and 1,000 directories of the sample vel.exe and kelp.exe. Measured, not asserted.
# usage: bench/apply-many.sh [--short] [--in DIR] [BUILD_DIR]   (after scripts/build)
#   --short   1 and 10 directories, to see that the bench works (the suite runs it so)
#   --in DIR  make the directories in DIR (default: the temporary directory); a memory file system such as
#             /dev/shm leaves out the disk's flushes
set -euo pipefail
cd "$(dirname "$0")/.."
counts=(1 100 1000)
base=${TMPDIR:-/tmp}
while [ $# -gt 0 ]; do
  case "$1" in
    --short) counts=(1 10); shift ;;
    --in) base=${2:?--in needs a directory}; shift 2 ;;
    --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "apply-many: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=$(cd "${1:-build}" && pwd)
setup=$build/setup
samples=$build/samples
[ -x "$setup" ] && [ -f "$samples/vel.exe" ] || { echo "apply-many: no $setup or samples: run scripts/build" >&2; exit 1; }
work=$(mktemp -d "$base/velmora-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
tracing=false
command -v strace >/dev/null && strace -f -qq -o /dev/null true 2>/dev/null && tracing=true

# fresh N: N directories d1..dN with fresh copies of the samples.
fresh() {
  rm -rf "$work/dirs" && mkdir "$work/dirs"
  for i in $(seq "$1"); do
    mkdir "$work/dirs/d$i"
    cp "$samples/vel.exe" "$samples/kelp.exe" "$work/dirs/d$i/"
  done
}

# measure N WHAT COMMAND...: one row of the table for the command run over N fresh directories: its wall and CPU
# time, then its system calls and flushes (a second run on fresh copies, under strace).
measure() {
  local n=$1 what=$2
  shift 2
  fresh "$n"
  local times wall user system
  TIMEFORMAT='%R %U %S'
  times=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  read -r wall user system <<<"$times"
  local calls=- flushes=-
  if $tracing; then
    fresh "$n"
    strace -f -qq -c -o "$work/trace" "$@" >/dev/null 2>&1
    # strace -c's columns: % time, seconds, usecs/call, calls, errors (when any), syscall.
    calls=$(awk '$NF == "total" { print $4 }' "$work/trace")
    flushes=$(awk '$NF == "fsync" || $NF == "fdatasync" || $NF == "syncfs" || $NF == "sync" { n += $4 } END { print n + 0 }' "$work/trace")
  fi
  awk -v n="$n" -v what="$what" -v w="$wall" -v u="$user" -v s="$system" -v c="$calls" -v f="$flushes" 'BEGIN {
    cpu = u + s
    per = c == "-" ? "-" : sprintf("%.1f", c / n)
    fl = f == "-" ? "-" : sprintf("%.1f", f / n)
    printf "%6d  %-10s  %7.3f  %6.3f  %7.3f  %7.3f  %9s  %6s\n", n, what, w, cpu, w * 1000 / n, cpu * 1000 / n, per, fl }'
}

# The copy loop: the same two files into each directory, one cp for each, as a script would do it.
copy_loop() {
  for dir in "$work"/dirs/d*; do cp -f "$samples/vel.exe" "$samples/kelp.exe" "$dir/"; done
}
export -f copy_loop
export work samples

echo "directories in $(df -T "$work" | awk 'NR == 2 { print $2 }') ($base)$($tracing || echo '; strace missing: no system call counts')"
echo "  dirs  what         wall_s   cpu_s  wall_ms  cpu_ms   calls/dir  fsync/dir   (ms and calls per directory)"
for n in "${counts[@]}"; do
  # The same directories, one argument each, as a shell glob gives them.
  measure "$n" "setup --set" bash -c '"$0" --set clock=false "$1"/dirs/d*' "$setup" "$work"
  measure "$n" "cp loop" bash -c 'copy_loop'
done
