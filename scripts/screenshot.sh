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
finish() {
  if [ -n "$service" ]; then kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

cp -r examples/garden "$work/garden"
TMPDIR="$work" NO_COLOR=1 "$quillo" httpd --port "$port" >"$work/service.log" 2>&1 &
service=$!
until curl -sf "http://127.0.0.1:$port/api/state/ping" >/dev/null; do
  kill -0 "$service" 2>/dev/null || { cat "$work/service.log"; exit 1; }
  sleep 0.2
done

call() { curl -sf "http://127.0.0.1:$port/api/$1" -H 'Content-Type: application/json' -d "{\"workDir\":\"$work/garden\"}"; }
call workdir/init >/dev/null
call workspace/open >/dev/null
call preview/export | jq -e '.data.ok' >/dev/null
site=$(call publish/serve/start | jq -r '.data.url')

chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
  --host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' --window-size=900,640 \
  --screenshot="$work/home.png" "$site" 2>/dev/null
mv "$work/home.png" "$out"
echo "$out: $(stat -c %s "$out") bytes"
