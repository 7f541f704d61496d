#!/usr/bin/env bash
# scripts/dosbox-title and scripts/dosbox-setup: help, usage errors and the missing display, each answered with its
# exit code and message before anything is built, copied or started.
# usage: tests/scripts/dosbox_arguments_test.sh SOURCE_DIR
. "$(dirname "$0")/../support/test_preamble.sh"

source_dir=$(cd "$1" && pwd)
# Stand-ins for the tools that a run would reach, each leaving a mark when called.
mkdir "$work/bin"
for tool in cmake dosbox apt-get sudo; do
  printf '#!/bin/sh\ntouch "%s/called-%s"\nexit 1\n' "$work" "$tool" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

# expect SCRIPT STATUS PATTERN [ARGUMENT...]: the script run without a display ends with STATUS, and its standard
# output and error together match the extended regular expression PATTERN.
expect() {
  local script=$1 status=$2 pattern=$3
  shift 3
  local output actual
  output=$(env -u DISPLAY -u SDL_VIDEODRIVER PATH="$work/bin:$PATH" VELMORA_BUILD="$work/no-build" \
    "$source_dir/scripts/$script" "$@" 2>&1)
  actual=$?
  if [ "$actual" -ne "$status" ] || ! grep -Eq -- "$pattern" <<<"$output"; then
    echo "FAIL: $script $* ended with $actual (expected $status) and printed:"
    sed 's/^/  | /' <<<"$output"
    echo "  expected a line matching: $pattern"
    failures=$((failures + 1))
  fi
}

for script in dosbox-title dosbox-setup; do
  expect $script 0 "^usage: scripts/$script \[--mono\] \[--cycles N\] \[--close\]$" --help
  expect $script 0 '--close +close the window' -h
  expect $script 2 "^scripts/$script: unknown option '--frobnicate'$" --frobnicate
  expect $script 2 "^scripts/$script: unexpected argument 'extra.pic'$" extra.pic
  expect $script 2 '^scripts/'$script': --cycles needs a number or max$' --cycles
  expect $script 2 "needs a number from 1 to 1000000 or max, not 'abc'" --cycles abc
  expect $script 2 "not '0'" --cycles=0
  expect $script 2 "not '1000001'" --cycles 1000001
  # --cycles without its value does not take the next option as one.
  expect $script 2 "not '--mono'" --cycles --mono
  # Valid options get as far as the display check.
  expect $script 1 "^scripts/$script: no display: .*DISPLAY is not set" --mono --cycles 1000000 --close
  expect $script 1 'no display' --cycles=max
done
# Nothing was built, installed or started on the way.
for mark in "$work"/called-*; do
  [ -e "$mark" ] && { echo "FAIL: ${mark##*/called-} was run"; failures=$((failures + 1)); }
done

passed "all cases passed"
