#!/usr/bin/env bash
# Times title.com in DOSBox by the BIOS tick count inside DOS, at cycles 300, 3000 and auto: the run without a
# picture (its final wait of 6,000 units, 2.4 s on a 4.77 MHz PC) and the run with the sample picture (13,600
# units, 5.44 s), each as a ratio to the PC's time, and the drawing time beyond the waits.
# usage: bench/dosbox-pacing.sh [--runs N] [--com TITLE.COM]   (after scripts/build; needs dosbox)
#   --runs N  runs of each kind in a row in one DOSBox session (default 4), timed together so that the one-tick
#             (55 ms) resolution of the count is a small share
#   --com     the title.com to time (default build/dos/title.com)
# The three settings run in parallel, one DOSBox each; the figures are means over the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=4
com=build/dos/title.com
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --com) com=${2:?--com needs a file}; shift ;;
    *) echo "usage: bench/dosbox-pacing.sh [--runs N] [--com TITLE.COM]" >&2; exit 2 ;;
  esac
  shift
done
picture=build/samples/veltitle.pic
for file in "$com" "$picture"; do
  [ -f "$file" ] || { echo "dosbox-pacing: missing $file (run scripts/build first)" >&2; exit 1; }
done
command -v dosbox >/dev/null 2>&1 || { echo "dosbox-pacing: dosbox is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -m16 -c bench/ticks.S -o "$work/ticks.o"
ld -m elf_i386 -z noexecstack -Ttext=0x100 -e _start --oformat binary -o "$work/ticks.com" "$work/ticks.o"

# One DOSBox session per setting: C: holds the picture, E: holds nothing, D: the programs and TICKS.BIN. The
# tick count is read before the first run and after each run of a series.
settings=(300 3000 auto)
for cycles in "${settings[@]}"; do
  dir=$work/$cycles
  mkdir -p "$dir/shown" "$dir/missing" "$dir/bench"
  cp "$picture" "$dir/shown/VELTITLE.PIC"
  cp "$com" "$dir/bench/TITLE.COM"
  cp "$work/ticks.com" "$dir/bench/TICKS.COM"
  {
    echo '@echo off'
    for disk in c e; do
      echo "$disk:"
      echo 'd:\ticks.com'
      for _ in $(seq "$runs"); do echo 'd:\title.com'; echo 'd:\ticks.com'; done
    done
  } | sed 's/$/\r/' > "$dir/bench/RUN.BAT"
  [ "$cycles" = auto ] && setting=auto || setting="fixed $cycles"
  cat > "$dir/dosbox.conf" <<CONF
[dosbox]
machine=cga
[cpu]
core=auto
cycles=$setting
[mixer]
nosound=true
[speaker]
pcspeaker=false
[sblaster]
sbtype=none
[midi]
mpu401=none
[dos]
keyboardlayout=none
[autoexec]
@echo off
mount c $dir/shown
mount e $dir/missing
mount d $dir/bench
call d:\\run.bat
exit
CONF
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout $((runs * 30 + 60)) \
    dosbox -conf "$dir/dosbox.conf" -exit > "$dir/dosbox.log" 2>&1 &
done
wait

echo "title.com ($(stat -c %s "$com") bytes) in DOSBox, $runs runs of each kind, times by the BIOS tick count"
printf '%-6s  %-26s  %-26s  %s\n' cycles "no picture: s (vs 2.40 s)" "picture: s (vs 5.44 s)" \
  "drawing beyond the waits: s (beyond 5.44 s / beyond the measured waits)"
for cycles in "${settings[@]}"; do
  ticks=$work/$cycles/bench/TICKS.BIN
  if [ ! -f "$ticks" ] || [ "$(stat -c %s "$ticks")" -ne $(( (runs + 1) * 2 * 4 )) ]; then
    echo "dosbox-pacing: the DOSBox run at cycles $cycles did not finish (log: $work/$cycles/dosbox.log)" >&2
    cat "$work/$cycles/dosbox.log" >&2
    exit 1
  fi
  perl -e '
    my ($file, $runs, $cycles) = @ARGV;
    open my $f, "<:raw", $file or die; local $/; my @t = unpack "V*", <$f>;
    # The count goes back to 0 at midnight after 1,573,040 ticks.
    sub span { my ($a, $b) = @_; my $d = $b - $a; $d += 0x1800B0 if $d < 0; return $d / 18.2065 }
    my $shown = span($t[0], $t[$runs]) / $runs;
    my $missing = span($t[$runs + 1], $t[2 * $runs + 1]) / $runs;
    printf "%-6s  %6.3f s  (%5.3f)            %6.3f s  (%5.3f)            %6.3f s / %6.3f s\n",
      $cycles, $missing, $missing / 2.4, $shown, $shown / 5.44, $shown - 5.44, $shown - $missing * 13600 / 6000;
  ' "$ticks" "$runs" "$cycles"
done
