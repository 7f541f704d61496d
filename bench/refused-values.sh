#!/usr/bin/env bash
# Times build/setup refusing many bad values, which it must merge and count in time that grows with their number
# only: a document of 100,000 keys that no question has (under 1 MiB, the largest taken), and 40,000 words
# "--set abc=1"; each over one directory and over three. Wall time of each, and the lines written on standard
# error (30 at most, then how many more, then "nothing was written").
# usage: bench/refused-values.sh [RUNS]   (after scripts/build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for directory in a b c; do
  mkdir "$work/$directory"
  cp build/samples/vel.exe build/samples/kelp.exe "$work/$directory/"
done
perl -e 'my @keys; for my $i (0 .. 99999) { my ($k, $n) = ("", $i);
           for (1 .. 4) { $k = chr(97 + $n % 26) . $k; $n = int($n / 26) } push @keys, "\"x$k\":0" }
         print "{", join(",", @keys), "}"' > "$work/keys.json"
words=$(printf 'abc=1 %.0s' $(seq 40000))
echo "case                          directories  run  wall_s  stderr_lines"
for directories in 1 3; do
  targets=("$work/a")
  [ "$directories" = 3 ] && targets=("$work/a" "$work/b" "$work/c")
  for what in keys words; do
    for run in $(seq "$runs"); do
      TIMEFORMAT='%R'
      if [ "$what" = keys ]; then
        wall=$( { time build/setup --apply "$work/keys.json" "${targets[@]}" 2>"$work/err" >/dev/null || true; } 2>&1 )
        label="100,000 unknown keys"
      else
        # shellcheck disable=SC2086
        wall=$( { time build/setup --set $words "${targets[@]}" 2>"$work/err" >/dev/null || true; } 2>&1 )
        label="40,000 words --set abc=1"
      fi
      printf "%-29s %11s  %3d  %6.3f  %12d\n" "$label" "$directories" "$run" "$wall" "$(wc -l < "$work/err")"
    done
  done
done
