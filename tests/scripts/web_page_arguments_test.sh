#!/usr/bin/env bash
# scripts/web-page: usage errors before anything is built, a port in use as one line and exit 1 before any
# address, and a server on the address given (127.0.0.1 unless told) handing out the page's files.
# usage: tests/scripts/web_page_arguments_test.sh SOURCE_DIR
. "$(dirname "$0")/../support/test_preamble.sh"

source_dir=$(cd "$1" && pwd)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
# Stand-ins: the packages are there, the build does nothing and leaves a mark; the page is a file of the test's.
mkdir -p "$work/bin" "$work/build/web"
printf '#!/bin/sh\ntouch "%s/called-cmake"\nexit 0\n' "$work" > "$work/bin/cmake"
printf '#!/bin/sh\necho "install ok installed"\n' > "$work/bin/dpkg-query"
for tool in apt-get sudo; do
  printf '#!/bin/sh\ntouch "%s/called-%s"\nexit 1\n' "$work" "$tool" > "$work/bin/$tool"
done
chmod +x "$work/bin/"*
echo 'the page of the test' > "$work/build/web/index.html"
touch "$work/build/web/velmora.js"

web_page() {
  env PATH="$work/bin:$PATH" VELMORA_BUILD="$work/build" "$source_dir/scripts/web-page" "$@"
}

# A port that nothing listens on now.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# expect STATUS PATTERN [ARGUMENT...]: web-page ends with STATUS, prints a line matching PATTERN and no address.
expect() {
  local status=$1 pattern=$2
  shift 2
  rm -f "$work/called-cmake"
  local output actual
  output=$(web_page "$@" 2>&1)
  actual=$?
  if [ "$actual" -ne "$status" ] || ! grep -Eq -- "$pattern" <<<"$output" || grep -q 'http://' <<<"$output"; then
    echo "FAIL: web-page $* ended with $actual (expected $status) and printed:"
    sed 's/^/  | /' <<<"$output"
    echo "  expected a line matching: $pattern, and no address"
    failures=$((failures + 1))
  fi
  if [ "$status" -eq 2 ] && [ -e "$work/called-cmake" ]; then
    echo "FAIL: web-page $* built before its usage error"
    failures=$((failures + 1))
  fi
}

expect 0 '^  --bind ADDRESS' --help
expect 2 "^web-page: --port takes a number from 1 to 65535, not 'abc'$" --port abc
expect 2 "^web-page: --port takes a number from 1 to 65535, not '70000'$" --port 70000
expect 2 "^web-page: --port takes a number from 1 to 65535, not '0'$" --port 0
expect 2 '^web-page: --port needs a number$' --port
expect 2 '^web-page: --bind needs an address$' --bind
expect 2 '^web-page: unknown option --frobnicate$' --frobnicate

# A port in use: one line, exit 1.
busy=$(free_port)
/usr/bin/python3 -c "import socket, time; s = socket.socket(); s.bind(('127.0.0.1', $busy)); s.listen(); time.sleep(30)" &
holder=$!
sleep 0.5
output=$(web_page --port "$busy" 2>&1)
status=$?
kill "$holder"
errors=$(grep -c '^web-page: ' <<<"$output")
if [ "$status" -ne 1 ] || [ "$errors" -ne 1 ] || ! grep -q "^web-page: port $busy on 127.0.0.1 is in use" <<<"$output" ||
   grep -q 'http://' <<<"$output" || grep -q Traceback <<<"$output"; then
  echo "FAIL: web-page on a port in use ended with $status and printed:"
  sed 's/^/  | /' <<<"$output"
  failures=$((failures + 1))
fi

# Serving: the default address is 127.0.0.1; --bind takes another. Each prints its address and serves the page.
for bind in '' 127.0.0.2; do
  port=$(free_port)
  # exec all the way down, so that the server is the process started here and ends with it.
  (exec env PATH="$work/bin:$PATH" VELMORA_BUILD="$work/build" "$source_dir/scripts/web-page" --port "$port" \
     ${bind:+--bind "$bind"} >"$work/out" 2>&1) &
  server=$!
  address=${bind:-127.0.0.1}
  page=
  for _ in $(seq 50); do
    page=$(/usr/bin/python3 -c "import urllib.request; print(urllib.request.urlopen('http://$address:$port/index.html', timeout=2).read().decode().strip())" 2>/dev/null) && break
    sleep 0.1
  done
  if [ "$page" != 'the page of the test' ] || ! grep -q "^Open http://$address:$port/ in a browser" "$work/out"; then
    echo "FAIL: web-page ${bind:+--bind $bind} did not serve the page on $address:$port; it printed:"
    sed 's/^/  | /' "$work/out"
    failures=$((failures + 1))
  fi
  # Only the address asked for listens.
  other=$([ -n "$bind" ] && echo 127.0.0.1 || echo 127.0.0.2)
  if /usr/bin/python3 -c "import socket; socket.create_connection(('$other', $port), timeout=1)" 2>/dev/null; then
    echo "FAIL: web-page ${bind:+--bind $bind} also listens on $other"
    failures=$((failures + 1))
  fi
  kill "$server"
  wait "$server" 2>/dev/null
  server=
done

[ -e "$work/called-apt-get" ] && { echo "FAIL: web-page installed packages"; failures=$((failures + 1)); }
passed "all web-page cases held"
