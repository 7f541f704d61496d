#!/usr/bin/env bash
# cmake --install --strip into a temporary DESTDIR and cpack -G DEB: the files each delivers, the package's
# dependencies, stripped programs, the man pages and the bash completion against --help, and the installed
# velmora-setup and velmora-title run on copies of the installed samples from a directory that has nothing to do
# with the build; the installed page opened from the disk; the package's contact, and lintian's checks.
# usage: tests/install/install_test.sh BUILD_DIR
. "$(dirname "$0")/../support/test_preamble.sh"

build=$(cd "$1" && pwd)

# The files under the prefix, as paths relative to it; the DOS programs where the build made them.
expected="$work/expected.txt"
{
  echo bin/velmora-setup
  echo bin/velmora-title
  echo share/bash-completion/completions/velmora-setup
  echo share/bash-completion/completions/velmora-title
  echo share/doc/velmora/changelog.gz
  echo share/doc/velmora/copyright
  echo share/lintian/overrides/velmora
  echo share/man/man1/velmora-setup.1.gz
  echo share/man/man1/velmora-title.1.gz
  echo share/velmora/samples/kelp.exe
  echo share/velmora/samples/vel.exe
  echo share/velmora/samples/veltitle.pic
  [ -f "$build/dos/setup.com" ] && echo share/velmora/setup.com
  [ -f "$build/dos/title.com" ] && echo share/velmora/title.com
  if [ -f "$build/web/index.html" ]; then
    # Each file with its brotli and gzip copies, for a web server that sends them.
    for file in index.html page.css page.js velmora.js velmora-disks.js; do
      for copy in "" .br .gz; do echo "share/velmora/web/$file$copy"; done
    done
  fi
} | sort > "$expected"

# check_files ROOT WHAT: the regular files under ROOT/usr are exactly the expected ones.
check_files() {
  (cd "$1/usr" && find . -type f -o -type l | sed 's|^\./||' | sort) > "$work/found.txt"
  diff -u "$expected" "$work/found.txt" > "$work/files.diff" || { fail "$2 delivers other files:"; cat "$work/files.diff"; }
}

# check_programs ROOT WHAT: the installed programs, with their own samples, from an unrelated directory.
check_programs() {
  local root=$1 what=$2 bin=$1/usr/bin share=$1/usr/share/velmora
  local run="$work/run-${what// /-}"
  mkdir -p "$run/copies" "$run/elsewhere"
  cp "$share"/samples/* "$run/copies/"
  for program in velmora-setup velmora-title; do
    [ -x "$bin/$program" ] || { fail "$what: $bin/$program is not an executable"; return; }
    if readelf -d "$bin/$program" | grep -Eq 'RPATH|RUNPATH'; then fail "$what: $program carries a library path"; fi
    # Stripped: no symbol table and no debugging information.
    if readelf -S "$bin/$program" | grep -Eq '\.symtab|\.debug_'; then fail "$what: $program is not stripped"; fi
  done
  local transcript status
  transcript=$(cd "$run/elsewhere" && printf '\r\r\r' | "$bin/velmora-setup" -C ../copies --delay-unit 0)
  status=$?
  [ $status -eq 0 ] || fail "$what: velmora-setup ended with $status"
  grep -q '^Configured vel.exe$' <<<"$transcript" && grep -q '^Configured kelp.exe$' <<<"$transcript" &&
    [ "$(tail -n 1 <<<"$transcript")" = "Setup complete." ] || { fail "$what: velmora-setup's transcript:"; echo "$transcript"; }
  # The current directory is the default one; the installed samples stay as they came.
  (cd "$run/copies" && "$bin/velmora-title" --delay-unit 0 --png ../title.png > /dev/null)
  status=$?
  [ $status -eq 0 ] || fail "$what: velmora-title ended with $status"
  [ "$(head -c 8 "$run/title.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "$what: velmora-title --png wrote no PNG"
  for sample in vel.exe kelp.exe veltitle.pic; do
    cmp -s "$share/samples/$sample" "$build/samples/$sample" || fail "$what: the installed $sample is not the sample"
  done
}

# check_man_pages ROOT WHAT: each page renders without warnings and names every option that --help lists.
check_man_pages() {
  command -v groff > /dev/null || { echo "groff is missing: man pages not rendered"; return; }
  local program page options option
  for program in velmora-setup velmora-title; do
    page="$1/usr/share/man/man1/$program.1.gz"
    [ -f "$page" ] || continue
    if ! zcat "$page" | groff -man -Tutf8 -ww -z 2> "$work/groff.txt" || [ -s "$work/groff.txt" ]; then
      fail "$2: $program.1 does not render cleanly:"
      cat "$work/groff.txt"
    fi
    zcat "$page" | groff -man -Tutf8 2> /dev/null | sed 's/.\x08//g' > "$work/page.txt"
    options=$("$1/usr/bin/$program" --help | grep -Eo '^ +--?[a-zA-Z][-a-zA-Z]*' | tr -d ' ')
    [ -n "$options" ] || fail "$2: $program --help lists no options"
    for option in $options; do
      grep -q -- "$option" "$work/page.txt" || fail "$2: $program.1 does not describe $option"
    done
    grep -q '^EXIT STATUS' "$work/page.txt" || fail "$2: $program.1 has no EXIT STATUS section"
    # A closing line quoted by the page is the installed program's own, under its own name: the setup's
    # dialog on the samples with no keys, the title in a directory without its picture.
    mkdir -p "$work/quoted/samples" "$work/quoted/empty"
    cp "$1/usr/share/velmora/samples/"* "$work/quoted/samples/"
    case $program in
      velmora-setup) said=$("$1/usr/bin/$program" -C "$work/quoted/samples" --delay-unit 0 < /dev/null 2>&1 > /dev/null) ;;
      velmora-title) said=$("$1/usr/bin/$program" -C "$work/quoted/empty" --delay-unit 0 2>&1 > /dev/null) ;;
    esac
    [[ $said == "$program: "* ]] || fail "$2: $program's closing line is '$said', not under its installed name"
    tr '\n' ' ' < "$work/page.txt" | tr -s ' ' | grep -qF -- "\"$said\"" ||
      fail "$2: $program.1 does not quote its closing line as the program writes it: $said"
    for section in 'SEE ALSO' EXAMPLES; do
      grep -q "^$section" "$work/page.txt" || fail "$2: $program.1 has no $section section"
    done
    sed -n '/^EXAMPLES/,/^SEE ALSO/p' "$work/page.txt" | grep -q -- '-C disk.img:/VEL' ||
      fail "$2: $program.1 has no example on a disk image"
  done
}

# complete_words ROOT PROGRAM WORD...: what the completion installed under ROOT offers for the words, the last being
# completed, one a line. Loaded as users get it where bash-completion is installed (its loader finds the file among
# the data directories and sources it inside a function), sourced otherwise.
complete_words() {
  bash -c 'root=$1 program=$2; shift 2
    if [ -f /usr/share/bash-completion/bash_completion ]; then
      source /usr/share/bash-completion/bash_completion
      BASH_COMPLETION_USER_DIR=/nonexistent XDG_DATA_DIRS=$root/usr/share _completion_loader "$program"
    else
      source "$root/usr/share/bash-completion/completions/$program"
    fi
    registered=$(complete -p "$program") function=${registered##*-F } function=${function%% *}
    COMP_WORDS=("$program" "$@"); COMP_CWORD=$#; "$function" "$program"; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$@"
}

# check_completion ROOT WHAT: the installed completion offers each program's options from --help, directories
# after -C.
check_completion() {
  local program script options option offered
  for program in velmora-setup velmora-title; do
    script="$1/usr/share/bash-completion/completions/$program"
    [ -f "$script" ] || continue
    offered=$(complete_words "$1" "$program" -)
    options=$("$1/usr/bin/$program" --help | grep -Eo '^ +--?[a-zA-Z][-a-zA-Z]*' | tr -d ' ' | grep -vx -- -h)
    for option in $options; do
      grep -qxF -- "$option" <<<"$offered" || fail "$2: the completion of $program does not offer $option"
    done
    for option in $offered; do
      grep -qxF -- "$option" <<<"$options" || fail "$2: the completion of $program offers $option, which it lacks"
    done
    mkdir -p "$work/complete/samples-dir"
    offered=$(cd "$work/complete" && complete_words "$1" "$program" -C sam)
    [ "$offered" = samples-dir ] || fail "$2: the completion of $program after -C offers '$offered', not the directory"
  done
}

# check_page ROOT WHAT: the installed page, opened from the disk, runs title on its samples as the native
# build/title does (skipped without Chromium).
check_page() {
  [ -f "$1/usr/share/velmora/web/index.html" ] || return
  "$(dirname "$0")/../web/page_test.py" --web "$1/usr/share/velmora/web" --native "$build/title" \
    --work "$work/page-${2// /-}" --name installed --program title --samples --file-url > "$work/page.log" 2>&1
  case $? in
    0) ;;
    77) echo "   the installed page was not opened: $(tail -n 1 "$work/page.log")" ;;
    *) fail "$2: the installed page opened from the disk:"; cat "$work/page.log" ;;
  esac
}

# ---- cmake --install --strip into a temporary DESTDIR ----
echo "== cmake --install --strip"
if DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr --strip > "$work/install.log" 2>&1; then
  check_files "$work/destdir" "cmake --install"
  check_programs "$work/destdir" "cmake --install"
  check_man_pages "$work/destdir" "cmake --install"
  check_completion "$work/destdir" "cmake --install"
  check_page "$work/destdir" "cmake --install"
else
  fail "cmake --install failed:"
  cat "$work/install.log"
fi

# ---- cpack -G DEB ----
echo "== cpack -G DEB"
if (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package") > "$work/cpack.log" 2>&1; then
  deb=$(ls "$work"/package/velmora_*.deb 2>/dev/null | head -n 1)
  if [ -z "$deb" ]; then
    fail "cpack made no velmora_*.deb:"
    cat "$work/cpack.log"
  else
    echo "   $(basename "$deb")"
    # The contents list: the expected files, under /usr, and nothing else but their directories.
    dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sed 's|^\./usr/||' | sort > "$work/contents.txt"
    diff -u "$expected" "$work/contents.txt" > "$work/contents.diff" ||
      { fail "the package's contents list differs:"; cat "$work/contents.diff"; }
    [ "$(dpkg-deb -f "$deb" Package)" = velmora ] || fail "the package is not named velmora"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "the package's architecture"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "   Depends: $depends"
    for library in 'libncursesw[0-9]+' 'libpng[0-9]+-[0-9]+' 'libc6'; do
      grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "the package does not depend on $library: $depends"
    done
    dpkg-deb -x "$deb" "$work/unpacked"
    check_files "$work/unpacked" "the package"
    check_programs "$work/unpacked" "the package"
    check_man_pages "$work/unpacked" "the package"
    check_completion "$work/unpacked" "the package"
    [ "$(zcat "$work/unpacked/usr/share/doc/velmora/changelog.gz" | head -n 1 | cut -d' ' -f1-2)" = \
      "velmora ($(dpkg-deb -f "$deb" Version))" ] || fail "the changelog does not start with the package's version"
    # The contact configured (VELMORA_PACKAGE_CONTACT) answers for the package and signs the changelog's entries.
    contact=$(sed -n 's/^VELMORA_PACKAGE_CONTACT:STRING=//p' "$build/CMakeCache.txt")
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "$contact" ] ||
      fail "the package's Maintainer is '$(dpkg-deb -f "$deb" Maintainer)', not the configured '$contact'"
    zcat "$work/unpacked/usr/share/doc/velmora/changelog.gz" | grep -qF -- " -- $contact  " ||
      fail "the changelog's entries are not signed by '$contact'"
    # Debian's own checks of the package, the pedantic and experimental ones included: no error, no warning, and
    # none of the hardening tags, which lintian gives as information (the programs built as Debian builds them:
    # fortified, stack-protected, PIE, relocations read-only and bound at start).
    if command -v lintian > /dev/null; then
      if lintian -E -I --pedantic --fail-on error,warning "$deb" > "$work/lintian.txt" 2>&1; then
        echo "   lintian: no error or warning"
      else
        fail "lintian -E --pedantic:"
        grep -v 'running with root privileges' "$work/lintian.txt"
      fi
      # The one override the package carries must not hide a program built without fortification: title has a
      # fortified call when it is built so, and setup is built with the same flags.
      title_symbols=$(nm -D "$build/title")
      if ! grep -q '__[a-z_]*_chk@' <<< "$title_symbols"; then
        fail "title has no fortified libc call: the programs were not built with -D_FORTIFY_SOURCE"
      fi
      if ! grep -rqs --include=flags.make -e '-D_FORTIFY_SOURCE=2' "$build/lib/native/CMakeFiles/setup.dir"; then
        fail "setup's sources are not compiled with -D_FORTIFY_SOURCE=2"
      fi
      if grep -E '^[A-Z]: velmora: hardening-' "$work/lintian.txt"; then
        fail "lintian finds the programs built without Debian's usual hardening (above)"
      else
        echo "   lintian: no hardening tag"
      fi
    else
      echo "   lintian is not installed: the package was not checked with it (scripts/install-deps --tests)"
    fi
  fi
else
  fail "cpack -G DEB failed:"
  cat "$work/cpack.log"
fi

passed "all checks passed"
