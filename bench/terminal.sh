#!/usr/bin/env bash
# Measures build/setup in a real terminal (a tmux pane of 80x25): the bytes written to the terminal for a whole
# run, drawing only what changed, against the same run redrawing the full screen at every refresh
# (VELMORA_TERMINAL_REDRAW=full); and the time from a typed key to its echo on the screen.
# Measured, not asserted. usage: bench/terminal.sh [BUILD_DIR] [KEYS_TO_TIME]   (after scripts/build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
echo_count=${2:-20}
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }
export LANG=C.UTF-8
unset TMUX

work=$(mktemp -d)
socket="velmora-bench-$$"
t() { tmux -u -L "$socket" -f /dev/null "$@"; }
trap 't kill-server 2>/dev/null; sleep 0.2; rm -rf "$work"' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

cursor_line() { t capture-pane -p -t bench | sed -n "$(($(t display -p -t bench '#{cursor_y}') + 1))p"; }

# Waits until the line where the cursor stands contains TEXT: the prompt is reading keys.
at_prompt() {
  local deadline=$((SECONDS + 30))
  until cursor_line | grep -qF -- "$1"; do
    [ $SECONDS -lt $deadline ] || { echo "timed out at the prompt: $1" >&2; exit 1; }
    sleep 0.02
  done
}

# One whole run of setup through the serial printer questions; prints the bytes written to the terminal.
whole_run() {
  local mode=$1 dir="$work/$1"
  mkdir -p "$dir"
  cp "$build/samples/vel.exe" "$build/samples/kelp.exe" "$dir/"
  # setup starts on a line typed once the pane's output is being counted.
  t new-session -d -x 80 -y 25 -s bench \
    "cd '$dir' && read -r go && env -i PATH='$PATH' LANG=C.UTF-8 TERM=tmux-256color VELMORA_TERMINAL_REDRAW=$mode \
     '$build/setup' --quiet; sleep 30"
  t pipe-pane -t bench -o "cat >> '$dir/output'"
  t send-keys -t bench Enter
  local step
  for step in "customized disk setup:|2\r" "Type Y for yes, N for no:|N\r" "Select 1, 2, 3, or 4:|3\r" \
    "Type P if parallel, S if serial:|S\r" "Type 1 if 1st serial, 2 if 2nd serial:|1\r" "4800,9600:|2\r" \
    "Type 7 or 8:|8\r" "Type 1 or 2:|2\r" "Type E for even, O for odd, or N for none:|N\r" \
    "Type Y for yes, N for no:|N\r" \
    "Enter page length:|66" "Enter top margin:|3\r" "Enter bottom margin:|3\r"; do
    at_prompt "${step%%|*}"
    t send-keys -t bench -l "$(printf "${step#*|}")"
  done
  # The last prompt's text is also an earlier one's: wait for its question first.
  until t capture-pane -p -t bench | grep -qF "Do you want to enter a setup string?"; do sleep 0.02; done
  at_prompt "Type Y for yes, N for no:"
  t send-keys -t bench -l "$(printf 'N\r')"
  until t capture-pane -p -t bench | grep -qxF "Setup complete."; do sleep 0.02; done
  sleep 0.5
  t kill-server 2>/dev/null
  wc -c < "$dir/output"
}

changed=$(whole_run changes)
full=$(whole_run full)
echo "whole setup run (serial printer path), bytes written to the terminal:"
printf "  drawing what changed:           %8d\n" "$changed"
printf "  full screen at every refresh:   %8d\n" "$full"
awk -v c="$changed" -v f="$full" 'BEGIN { printf "  ratio:                          %8.1f%%\n", 100 * c / f }'

# Key to echo: at the first prompt, keys that it accepts, each echoed in the answer field.
dir="$work/echo"
mkdir -p "$dir"
cp "$build/samples/vel.exe" "$build/samples/kelp.exe" "$dir/"
t new-session -d -x 80 -y 25 -s bench "cd '$dir' && exec env -i PATH='$PATH' LANG=C.UTF-8 TERM=tmux-256color \
  '$build/setup' --quiet; sleep 30"
at_prompt "customized disk setup:"
keys=(1 2 C H)
times=()
for i in $(seq "$echo_count"); do
  key=${keys[$((i % 4))]}
  start=$(now_ms)
  t send-keys -t bench -l "$key"
  until cursor_line | grep -q "setup:  $key$"; do :; done
  times+=($(($(now_ms) - start)))
  sleep 0.1
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "key to echo over %d keys (ms, each including a capture of the pane): median %d, max %d\n",
    NR, v[int((NR + 1) / 2)], v[NR] }'
