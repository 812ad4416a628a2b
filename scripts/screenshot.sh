#!/usr/bin/env bash
# Refreshes examples/garden-home.png, the README's picture of the sample site's home page in the
# built-in theme paper: a copy of examples/garden is exported by the built service, served by its
# dist server and photographed by headless Chromium. Needs build/ (bash scripts/build.sh), chromium
# and curl; leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/.."
quillo="${BUILD_DIR:-build}/vnkn-serve/quillo"
out=examples/garden-home.png
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
work=$(mktemp -d)
service=""
fail() {
  echo "screenshot: $*" >&2
  exit 1
}
finish() {
  if [ -n "$service" ]; then kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

cp -r examples/garden "$work/garden"
TMPDIR="$work" NO_COLOR=1 "$quillo" httpd --port "$port" >"$work/service.log" 2>&1 &
service=$!
until curl -sf "http://127.0.0.1:$port/api/state/ping" >/dev/null; do
  kill -0 "$service" 2>/dev/null || { cat "$work/service.log" >&2; fail "the service did not start"; }
  sleep 0.2
done

# Prints the answer of the route; a refused call or an error answer ends the script naming the route.
call() {
  local answer status
  answer=$(curl -s -w '\n%{http_code}' "http://127.0.0.1:$port/api/$1" -H 'Content-Type: application/json' \
    -d "{\"workDir\":\"$work/garden\"}") || fail "/api/$1: no answer from the service ($(tail -n 5 "$work/service.log"))"
  status=${answer##*$'\n'}
  answer=${answer%$'\n'*}
  if [ "$status" != 200 ] || ! jq -e '.ok != false' >/dev/null 2>&1 <<<"$answer"; then
    fail "/api/$1 answered $status: $answer"
  fi
  printf '%s\n' "$answer"
}
call workdir/init >/dev/null
call workspace/open >/dev/null
exported=$(call preview/export)
jq -e '.data.ok' >/dev/null <<<"$exported" || fail "the export left pages out: $exported"
site=$(call publish/serve/start | jq -r '.data.url')

chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
  --host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' --window-size=900,640 \
  --screenshot="$work/home.png" "$site" 2>"$work/chromium.log" || fail "chromium failed: $(tail -n 5 "$work/chromium.log")"
[ -s "$work/home.png" ] || fail "chromium wrote no picture of $site"
mv "$work/home.png" "$out"
echo "$out: $(stat -c %s "$out") bytes"
