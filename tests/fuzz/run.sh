#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in build-fuzz/ and runs
# each for a fixed number of inputs, printing runs, crashes and invariant breaks.
# usage: tests/fuzz/run.sh [--runs N] [--keys-runs N] [--jobs J]   (defaults: 20000 each, 1 job)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=20000
keys_runs=
jobs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --keys-runs) keys_runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--keys-runs N] [--jobs J]" >&2; exit 2 ;;
  esac
done
keys_runs=${keys_runs:-$runs}
build=$root/build-fuzz
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is missing (Debian packages clang and libclang-rt-dev)" >&2
  exit 1
fi
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -g -O1"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target setup_keys_fuzzer executables_fuzzer title_picture_fuzzer \
  json_answers_fuzzer fat_volume_fuzzer journal_fuzzer make_fuzz_seeds >/dev/null
"$build/tools/make_fuzz_seeds" "$build/fuzz-seeds"

status=0
for harness in setup_keys executables title_picture json_answers fat_volume journal; do
  count=$runs
  [ "$harness" = setup_keys ] && count=$keys_runs
  # The words of a harness's input format, for libFuzzer to put into its mutations.
  dictionary=()
  [ -f "$root/tests/fuzz/$harness.dict" ] && dictionary=(-dict="$root/tests/fuzz/$harness.dict")
  corpus=$build/fuzz-corpus/$harness
  artifacts=$build/fuzz-artifacts/$harness/
  mkdir -p "$corpus" "$artifacts"
  log=$build/fuzz-$harness.log
  per_job=$(( (count + jobs - 1) / jobs ))
  set +e
  if [ "$jobs" -gt 1 ]; then
    for job in $(seq "$jobs"); do
      "$build/fuzz/${harness}_fuzzer" -runs="$per_job" -max_len=32768 -seed="$job" ${dictionary[@]+"${dictionary[@]}"} \
        -artifact_prefix="$artifacts" "$corpus" "$build/fuzz-seeds/$harness" >"$log.$job" 2>&1 &
    done
    wait_status=0
    for job in $(jobs -p); do wait "$job" || wait_status=1; done
    cat "$log".* >"$log"
    result=$wait_status
  else
    "$build/fuzz/${harness}_fuzzer" -runs="$count" -max_len=32768 ${dictionary[@]+"${dictionary[@]}"} \
      -artifact_prefix="$artifacts" \
      "$corpus" "$build/fuzz-seeds/$harness" >"$log" 2>&1
    result=$?
  fi
  set -e
  done_runs=$(grep -aEo 'Done [0-9]+ runs' "$log" | awk '{s += $2} END {print s + 0}')
  crashes=$(grep -acE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "$log" || true)
  breaks=$(grep -ac 'INVARIANT BROKEN' "$log" || true)
  echo "$harness: runs $done_runs, crashes $crashes, invariant breaks $breaks (log $log)"
  if [ "$result" -ne 0 ] || [ "$crashes" -ne 0 ] || [ "$breaks" -ne 0 ]; then
    grep -aE 'INVARIANT BROKEN|ERROR:|runtime error:' "$log" | head -5
    status=1
  fi
done
exit $status
