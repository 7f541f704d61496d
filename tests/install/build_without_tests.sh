#!/usr/bin/env bash
# A build with -DBUILD_TESTING=OFF on a machine without GoogleTest (find_package(GTest) made to fail): it
# configures, builds build/setup and build/title, and registers no tests.
# usage: tests/install/build_without_tests.sh SOURCE_DIR
. "$(dirname "$0")/../support/test_preamble.sh"

source_dir=$(cd "$1" && pwd)
if ! cmake -S "$source_dir" -B "$work/build" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  > "$work/log" 2>&1; then
  echo "FAIL: configuring without GoogleTest failed:"
  cat "$work/log"
  exit 1
fi
if ! cmake --build "$work/build" --target setup title -j "$(nproc)" >> "$work/log" 2>&1; then
  echo "FAIL: building the programs without GoogleTest failed:"
  tail -n 30 "$work/log"
  exit 1
fi
for program in setup title; do
  "$work/build/$program" --version > /dev/null || { echo "FAIL: build/$program does not run"; failures=1; }
done
tests=$(ctest --test-dir "$work/build" -N 2>/dev/null | sed -n 's/^Total Tests: //p')
[ "${tests:-0}" -eq 0 ] || { echo "FAIL: $tests tests registered with BUILD_TESTING=OFF"; failures=1; }
passed "configured and built without GoogleTest"
