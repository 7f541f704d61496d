# The start that the shell tests share, sourced first: unset variables and failed pipes are errors, "$work" is a
# scratch directory removed on exit, fail() reports a failure and counts it, and passed() ends the test.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# passed WORDS: the end of a test: the words when no case failed; the exit status 0, or 1 after a failure (never a
# count, which could reach a status that CTest reads as skipped).
passed() {
  [ "$failures" -eq 0 ] && echo "$*"
  exit $((failures > 0))
}
