#!/usr/bin/env bash
# Clients that leave the live preview at random points, against a running `quillo httpd`, run after
# run: each run starts the service, opens a generated workspace of NOTES notes, starts its preview
# and sends REQUESTS page requests (or requests for SECS seconds) from THREADS client threads, each
# on a fresh connection left right after sending, before the answer's head, after it or inside
# the body, with a reset or an orderly close. A run counts as a death when the service has gone by
# the end or does not answer /api/state/ping; the lines of its log that name a fault are kept.
#   bash scripts/disconnect-repro.sh [quillo-binary]      (default build/vnkn-serve/quillo)
# Environment: RUNS (1), REQUESTS (4000), SECS (unset: count requests), THREADS (16), NOTES (1000),
# SERVER_CPUS (cores of the service, default 0-4), CLIENT_CPUS (cores of the clients, default 5-6),
# KEEP_LOGS (a folder that receives the log of every run that died).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quillo=${1:-$root/build/vnkn-serve/quillo}
runs=${RUNS:-1}
requests=${REQUESTS:-4000}
secs=${SECS:-}
threads=${THREADS:-16}
notes=${NOTES:-1000}
server_cpus=${SERVER_CPUS:-0-4}
client_cpus=${CLIENT_CPUS:-5-6}

bench_name=disconnect-repro
source "$root/bench/http_bench_lib.sh"
require_tools curl python3 taskset
require_program "$quillo" "build quillo"

make_note_site "$work/ws" "$notes"

# The clients: prints how many requests were sent.
cat >"$work/leave.py" <<'PY'
import os, random, socket, struct, sys, threading, time
host, port = sys.argv[1], int(sys.argv[2])
paths = [line.strip() for line in open(sys.argv[3]) if line.strip()]
requests, secs, threads = int(sys.argv[4]), float(sys.argv[5] or 0), int(sys.argv[6])
until = time.monotonic() + secs
made = 0
sent = 0
lock = threading.Lock()

def more():
    global made
    with lock:
        if secs and time.monotonic() >= until: return False
        if not secs and made >= requests: return False
        made += 1
        return True

def read_until(s, marker, seconds):
    s.settimeout(seconds)
    got = b""
    try:
        while marker not in got:
            piece = s.recv(65536)
            if not piece: break
            got += piece
    except OSError:
        pass
    return marker in got

def client(seed):
    global sent
    rnd = random.Random(seed)
    while more():
        try:
            s = socket.create_connection((host, port), timeout=5)
        except OSError:
            continue
        if rnd.random() < 0.5:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        target = rnd.choice(paths)
        try:
            s.sendall(f"GET {target} HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
            with lock:
                sent += 1
            leave = rnd.randrange(4)
            if leave == 1: read_until(s, b"\r\n\r\n", rnd.random() * 0.004)
            elif leave == 2: read_until(s, b"\r\n\r\n", 5)
            elif leave == 3 and read_until(s, b"\r\n\r\n", 5): read_until(s, b"<main>", rnd.random() * 0.008)
        except OSError:
            pass
        s.close()

workers = [threading.Thread(target=client, args=(t * 7919 + 17,)) for t in range(threads)]
for w in workers: w.start()
for w in workers: w.join()
print(sent)
PY

echo "service: $quillo   notes: $notes   threads: $threads   server cores: $server_cpus   client cores: $client_cpus"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
deaths=0
for run in $(seq 1 "$runs"); do
  port=$(free_port)
  log=$work/quillo-$run.log
  taskset -c "$server_cpus" "$quillo" httpd --port "$port" >"$log" 2>&1 &
  service=$!
  pids+=("$service")
  wait_port "$port" || exit 1
  api() { curl -s -X POST -H 'content-type: application/json' -d "{\"workDir\":\"$work/ws\"}" "http://127.0.0.1:$port/api/$1"; }
  api workspace/open | grep -q '"ok":true' || { echo "$bench_name: the workspace did not open" >&2; exit 1; }
  started=$(api preview/start)
  listen=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["data"]["listen"])' "$started") ||
    { echo "$bench_name: the preview did not start: $started" >&2; exit 1; }
  if [ ! -s "$work/paths" ]; then
    { echo /; curl -s "http://$listen/__vantle/api/posts" |
        python3 -c 'import json,sys; print("\n".join(sorted(u for u in json.load(sys.stdin).values() if u)))'; } \
      >"$work/paths"
  fi
  made=$(taskset -c "$client_cpus" python3 "$work/leave.py" "${listen%:*}" "${listen##*:}" "$work/paths" \
         "$requests" "$secs" "$threads")
  if kill -0 "$service" 2>/dev/null &&
     [ "$(curl -s -m 30 "http://127.0.0.1:$port/api/state/ping")" != "" ]; then
    outcome=up
  else
    wait "$service" 2>/dev/null
    outcome="died (exit status $?)"
    deaths=$((deaths + 1))
    [ -n "${KEEP_LOGS:-}" ] && mkdir -p "$KEEP_LOGS" && cp "$log" "$KEEP_LOGS/run-$run.log"
  fi
  faults=$(grep -cE 'terminate called|Sanitizer|runtime error|SUMMARY|Segmentation|ERROR' "$log")
  echo "run $run: $made requests sent, service $outcome, fault lines in its log: $faults"
  [ "$faults" != 0 ] && grep -m3 -E 'terminate called|Sanitizer|runtime error|SUMMARY|Segmentation|ERROR' "$log"
  kill "$service" 2>/dev/null
  wait "$service" 2>/dev/null
done
echo "deaths: $deaths of $runs runs   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
