#!/usr/bin/env bash
# Every script in scripts/ answers --help and -h with its help on standard output and exit code 0, and does
# nothing else: run from a copy of the scripts, in a tree with a build/ and a scratch/ that holds a user's patched
# files, with stand-ins for the tools that a run would reach, the tree and the home directory are byte for byte
# as they were and no tool was called.
# usage: tests/scripts/help_test.sh SOURCE_DIR
. "$(dirname "$0")/../support/test_preamble.sh"

source_dir=$(cd "$1" && pwd)

# Stand-ins that note each call and succeed without a word, so that a script that went on goes as far as it can
# (and empties scratch/ if it would).
mkdir "$work/bin"
for tool in cmake ctest cpack apt-get sudo dpkg-query npm dosbox python3 lintian; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

# make_tree: the copy of scripts/, a build/ with programs that note their calls and the samples, and a scratch/
# whose vel.exe the user has patched, beside a file of their own.
make_tree() {
  rm -rf "$work/tree" "$work/home" "$work/calls"
  mkdir -p "$work/tree/build/samples" "$work/tree/scratch" "$work/home"
  cp -a "$source_dir/scripts" "$work/tree/"
  for program in setup title; do
    printf '#!/bin/sh\necho "build/%s $*" >> "%s/calls"\n' "$program" "$work" > "$work/tree/build/$program"
    chmod +x "$work/tree/build/$program"
  done
  for sample in vel.exe kelp.exe veltitle.pic; do echo "sample $sample" > "$work/tree/build/samples/$sample"; done
  echo "vel.exe as the user patched it" > "$work/tree/scratch/vel.exe"
  echo "sample kelp.exe" > "$work/tree/scratch/kelp.exe"
  echo "the user's notes" > "$work/tree/scratch/notes.txt"
}

# snapshot: every path under the tree and the home directory with its type, and every file's bytes.
snapshot() {
  (cd "$work" && find tree home -printf '%y %p\n' | LC_ALL=C sort &&
    find tree home -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}

scripts=()
for script in "$source_dir"/scripts/*; do
  [ -f "$script" ] && [ -x "$script" ] && scripts+=("${script##*/}")
done
[ ${#scripts[@]} -gt 0 ] || fail "no scripts found in $source_dir/scripts"

for name in "${scripts[@]}"; do
  for option in --help -h; do
    make_tree
    snapshot > "$work/before"
    (cd "$work/home" && env -u DISPLAY -u VELMORA_BUILD HOME="$work/home" PATH="$work/bin:$PATH" \
      "$work/tree/scripts/$name" "$option" > "$work/stdout" 2> "$work/stderr")
    status=$?
    [ $status -eq 0 ] || fail "$name $option ended with $status"
    grep -q "usage: scripts/$name" "$work/stdout" || {
      fail "$name $option printed no usage line of scripts/$name on standard output:"
      sed 's/^/  | /' "$work/stdout"
    }
    [ -s "$work/stderr" ] && { fail "$name $option wrote to standard error:"; sed 's/^/  | /' "$work/stderr"; }
    [ -s "$work/calls" ] && { fail "$name $option called:"; sed 's/^/  | /' "$work/calls"; }
    snapshot > "$work/after"
    diff -u "$work/before" "$work/after" > "$work/changes" || {
      fail "$name $option changed files:"
      grep '^[-+][^-+]' "$work/changes" | sed 's/^/  | /'
    }
  done
done

passed "all ${#scripts[@]} scripts: help and nothing else"
