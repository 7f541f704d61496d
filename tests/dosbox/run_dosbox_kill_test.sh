#!/usr/bin/env bash
# run-dosbox with a DOSBox that ignores SIGTERM and never ends: the run is killed after its timeout and the grace
# period, fails with its message, and leaves no DOSBox behind.
# usage: tests/dosbox/run_dosbox_kill_test.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/tools" "$work/disk" "$work/bench"
for tool in feeder.com screen.com preset.com; do : > "$work/tools/$tool"; done
: > "$work/program.com"
# The stand-in records its process id and then waits for ever, deaf to SIGTERM.
cat > "$work/bin/dosbox" <<STAND_IN
#!/usr/bin/env bash
trap '' TERM
echo \$\$ > "$work/dosbox.pid"
while :; do sleep 0.2; done
STAND_IN
chmod +x "$work/bin/dosbox"

status=0
PATH="$work/bin:$PATH" "$here/run-dosbox" "$work/program.com" "$work/disk" "$work/bench" "$work/tools" \
  --timeout 1 2> "$work/stderr" || status=$?
failures=0
if [ "$status" -ne 1 ]; then
  echo "FAIL: run-dosbox ended with $status, expected 1"
  failures=1
fi
if ! grep -q 'nor end on SIGTERM: killed' "$work/stderr"; then
  echo "FAIL: no message about the kill; run-dosbox printed:"
  sed 's/^/  | /' "$work/stderr"
  failures=1
fi
# Gone, or a zombie that only waits for its new parent to collect it.
running() { local state; state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state#Z}" = "$state" ]; }
if [ -s "$work/dosbox.pid" ] && running "$(cat "$work/dosbox.pid")"; then
  echo "FAIL: the stand-in DOSBox still runs"
  kill -KILL "$(cat "$work/dosbox.pid")"
  failures=1
fi
[ $failures -eq 0 ] && echo "run-dosbox killed a DOSBox that ignored SIGTERM"
exit $failures
