#!/usr/bin/env bash
# Times build/title on the sample picture with the default delay unit (400 us): wall time against the
# 13,600 delay units of a shown picture (5.44 s), and CPU time against wall time.
# usage: bench/title.sh [RUNS]   (after scripts/build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build/samples/veltitle.pic "$work/"
expected=5.44
echo "run  wall_s  cpu_s  wall_vs_5.44s  cpu_share_of_wall"
for run in $(seq "$runs"); do
  TIMEFORMAT='%R %U %S'
  times=$( { time build/title -C "$work" </dev/null >/dev/null; } 2>&1 )
  read -r wall user system <<<"$times"
  awk -v r="$run" -v w="$wall" -v u="$user" -v s="$system" -v e="$expected" 'BEGIN {
    cpu = u + s
    printf "%3d  %6.3f  %5.3f  %+6.2f%%        %5.2f%%\n", r, w, cpu, (w - e) / e * 100, cpu / w * 100 }'
done
