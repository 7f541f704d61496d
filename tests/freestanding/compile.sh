#!/usr/bin/env bash
# Compiles the programs' own code (machine/, title/, setup/) as freestanding 16-bit code, so nothing hosted creeps in.
set -euo pipefail
root=${1:?usage: compile.sh SOURCE_ROOT}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
count=0
while IFS= read -r source; do
  count=$((count + 1))
  if ! g++ -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pic -fno-pie \
      -Wall -Wextra -Werror -I "$root" -c "$source" -o "$out/$(basename "$source").o"; then
    echo "not freestanding: $source"
    status=1
  fi
done < <(find "$root/machine" "$root/title" "$root/setup" -name '*.cpp' | sort)
echo "$count sources compiled freestanding for -m16"
[ "$count" -gt 0 ] || status=1
exit $status
