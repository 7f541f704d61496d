#!/usr/bin/env bash
# cmake --install after a build of some targets only (the programs and the samples, as scripts/run-samples
# builds them): it installs nothing, names each file missing and the command that builds them; after that
# command it installs everything. The page is left out of this build (no emscripten), so that it stays short.
# The package's contact is the one configured (VELMORA_PACKAGE_CONTACT); one that is no "Name <address>" is
# refused when configuring.
# usage: tests/install/partial_build_test.sh SOURCE_DIR
. "$(dirname "$0")/../support/test_preamble.sh"

source_dir=$(cd "$1" && pwd)
build=$work/build

contact="A Packager <packager@example.org>"
if ! cmake -S "$source_dir" -B "$build" -DBUILD_TESTING=OFF -DWEB_COMPILER="$work/no-emscripten/em++" \
  -DVELMORA_PACKAGE_CONTACT="$contact" > "$work/log" 2>&1 ||
  ! cmake --build "$build" --target title setup samples -j "$(nproc)" >> "$work/log" 2>&1; then
  echo "FAIL: the build of title, setup and samples failed:"
  tail -n 30 "$work/log"
  exit 1
fi

# ---- After the partial build: refused, nothing installed ----
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr --strip > "$work/install.log" 2>&1
status=$?
[ $status -ne 0 ] || fail "cmake --install of a partial build succeeded"
if [ -e "$work/destdir" ]; then
  fail "cmake --install of a partial build installed:"
  (cd "$work/destdir" && find . -type f | sed 's/^/  | /')
fi
grep -q "nothing was installed" "$work/install.log" || fail "no line saying that nothing was installed"
missing=("$build/man/velmora-setup.1.gz" "$build/man/velmora-title.1.gz" "$build/doc/changelog.gz")
grep -q 'DOS build skipped' "$work/log" || missing+=("$build/dos/title.com" "$build/dos/setup.com")
for file in "${missing[@]}"; do
  grep -qxF "  $file" "$work/install.log" || fail "the missing $file is not named"
done
for file in "$build/setup" "$build/title" "$build/samples/vel.exe"; do
  grep -qxF "  $file" "$work/install.log" && fail "$file, which was built, is named missing"
done
command=$(grep -o "cmake --build $build --target [^)]*" "$work/install.log")
[ -n "$command" ] || fail "no command that builds only what is missing"
[ $failures -eq 0 ] || { sed 's/^/  | /' "$work/install.log"; exit 1; }

# ---- After the command it named: everything installed ----
$command -j "$(nproc)" >> "$work/log" 2>&1 || { fail "'$command' failed:"; tail -n 30 "$work/log"; exit 1; }
if ! DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr --strip > "$work/install.log" 2>&1; then
  fail "cmake --install after '$command' failed:"
  sed 's/^/  | /' "$work/install.log"
fi
installed=(bin/velmora-setup bin/velmora-title share/man/man1/velmora-setup.1.gz share/man/man1/velmora-title.1.gz
  share/doc/velmora/changelog.gz share/doc/velmora/copyright share/velmora/samples/vel.exe)
grep -q 'DOS build skipped' "$work/log" || installed+=(share/velmora/title.com share/velmora/setup.com)
for file in "${installed[@]}"; do
  [ -f "$work/destdir/usr/$file" ] || fail "cmake --install after '$command' did not install $file"
done

zcat "$work/destdir/usr/share/doc/velmora/changelog.gz" | grep -qF -- " -- $contact  " ||
  fail "the changelog's entries are not signed by the configured contact"
grep -qxF "Upstream-Contact: $contact" "$work/destdir/usr/share/doc/velmora/copyright" ||
  fail "the copyright's Upstream-Contact is not the configured contact"
grep -qF "set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"$contact\")" "$build/CPackConfig.cmake" ||
  fail "the package's Maintainer is not the configured contact"

if cmake -S "$source_dir" -B "$work/bad-contact" -DBUILD_TESTING=OFF -DVELMORA_PACKAGE_CONTACT="A Packager" \
  > "$work/bad-contact.log" 2>&1 ||
  ! grep -q "VELMORA_PACKAGE_CONTACT needs the form" "$work/bad-contact.log"; then
  fail "a contact without an address was not refused:"
  tail -n 5 "$work/bad-contact.log"
fi

passed "refused the partial build, installed everything after: $command"
