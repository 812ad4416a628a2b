#!/usr/bin/env bash
# Requests per second and p99 latency of GET /api/state/ping over keep-alive connections on
# loopback, next to nginx serving the same four bytes from a static file, at several connection
# counts; and ping's p99 while 16 clients save notes through /api/fs/write, beside the idle figure.
# Rounds take turns between the two servers; a round whose wrk run saw a non-2xx answer or a
# socket error fails the benchmark. Prints per-round figures, then medians.
#   bash bench/http_ping.sh [build-dir]      (needs: bash scripts/setup.sh --bench)
# Environment: DURATION (default 5s), ROUNDS (7), CONNECTIONS ("64 256"), THREADS (4), WRITERS (16).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
quillo=$build/vnkn-serve/quillo
duration=${DURATION:-5s}
rounds=${ROUNDS:-7}
connection_counts=${CONNECTIONS:-64 256}
threads=${THREADS:-4}
writers=${WRITERS:-16}

bench_name=http_ping
source "$root/bench/http_bench_lib.sh"
require_tools wrk nginx curl python3
require_program "$quillo" "build the quillo target first"

quillo_port=$(free_port)
VNKN_LOG=warn "$quillo" httpd --port "$quillo_port" >"$work/quillo.log" 2>&1 &
pids+=($!)

nginx_port=$(free_port)
mkdir -p "$work/www" "$work/tmp" "$work/notes"
printf 'PONG' >"$work/www/ping"
chmod 755 "$work/www"
chmod 644 "$work/www/ping"
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 10000000;
  keepalive_timeout 60s;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location = /ping { default_type "text/plain; charset=utf-8"; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
pids+=($!)

wait_port "$quillo_port"
wait_port "$nginx_port"

quillo_url="http://127.0.0.1:$quillo_port/api/state/ping"
nginx_url="http://127.0.0.1:$nginx_port/ping"
write_url="http://127.0.0.1:$quillo_port/api/fs/write"
note_text=$(python3 -c 'print(("A line of a note that is saved again and again. " * 40).strip())')

# Both sides give the same answer before anything is timed.
for url in "$quillo_url" "$nginx_url"; do
  answer=$(curl -s -o "$work/answer" -w '%{http_code}' "$url")
  if [ "$answer" != 200 ] || [ "$(cat "$work/answer")" != PONG ]; then
    echo "http_ping: $url answered $answer with '$(cat "$work/answer")', not 200 PONG" >&2; exit 1
  fi
done
answer=$(curl -s -o "$work/answer" -w '%{http_code}' -H 'Content-Type: application/json' \
  --data "{\"workDir\":\"$work/notes\",\"path\":\"check.md\",\"content\":\"x\"}" "$write_url")
[ "$answer" = 200 ] || { echo "http_ping: a write answered $answer: $(cat "$work/answer")" >&2; exit 1; }

# One writer per wrk thread, each saving its own note.
cat >"$work/write.lua" <<LUA
local next_id = 0
function setup(thread)
  next_id = next_id + 1
  thread:set("id", next_id)
end
function init(args)
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
  wrk.body = '{"workDir":"$work/notes","path":"note-' .. id .. '.md","content":"$note_text"}'
end
LUA

# Runs wrk; prints "requests/s p99-in-ms", or fails when wrk saw errors.
run_wrk() {  # label threads connections url [extra wrk arguments...]
  local label=$1 t=$2 c=$3 url=$4 out
  shift 4
  out=$(wrk -t"$t" -c"$c" -d"$duration" --latency "$@" "$url")
  if grep -qE '^ *(Non-2xx or 3xx responses|Socket errors):' <<<"$out"; then
    echo "http_ping: $label: wrk reported errors:" >&2
    grep -E '^ *(Non-2xx or 3xx responses|Socket errors):' <<<"$out" >&2
    return 1
  fi
  local rps p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.3f", v}' <<<"$out")
  echo "$rps $p99"
}

results=$work/results
: >"$results"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   processors: $(nproc)   wrk -t$threads -d$duration, keep-alive, loopback"
# Warm both up briefly.
wrk -t1 -c4 -d1s "$quillo_url" >/dev/null
wrk -t1 -c4 -d1s "$nginx_url" >/dev/null

for round in $(seq 1 "$rounds"); do
  for c in $connection_counts; do
    # Alternate which side goes first.
    if [ $((round % 2)) = 1 ]; then order="quillo nginx"; else order="nginx quillo"; fi
    for side in $order; do
      url=$quillo_url
      [ "$side" = nginx ] && url=$nginx_url
      figures=$(run_wrk "$side c=$c round $round" "$threads" "$c" "$url") || exit 1
      read -r rps p99 <<<"$figures"
      echo "$round ping $side $c $rps $p99" >>"$results"
      printf 'round %d  c=%-4d %-7s %10s req/s   p99 %8s ms\n' "$round" "$c" "$side" "$rps" "$p99"
    done
  done
  # Ping beside writers: the writers' wrk runs a little longer than the pings it surrounds.
  c=${connection_counts%% *}
  wrk -t"$writers" -c"$writers" -d"$(( ${duration%s} + 2 ))s" -s "$work/write.lua" "$write_url" >"$work/writers.out" &
  writer_pid=$!
  sleep 1
  figures=$(run_wrk "ping beside writers round $round" "$threads" "$c" "$quillo_url") || exit 1
  read -r rps p99 <<<"$figures"
  wait "$writer_pid"
  if grep -qE '^ *(Non-2xx or 3xx responses|Socket errors):' "$work/writers.out"; then
    echo "http_ping: writers round $round: wrk reported errors:" >&2; cat "$work/writers.out" >&2; exit 1
  fi
  writes=$(awk '/^Requests\/sec:/ {print $2}' "$work/writers.out")
  echo "$round loaded quillo $c $rps $p99 $writes" >>"$results"
  printf 'round %d  c=%-4d quillo beside %d writers (%s writes/s) %10s req/s   p99 %8s ms\n' \
    "$round" "$c" "$writers" "$writes" "$rps" "$p99"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
by = {}
for r in rows:
    by.setdefault((r[1], r[2], int(r[3])), {})[int(r[0])] = r[4:]
print()
print(f"{'connections':>11} {'quillo req/s':>13} {'nginx req/s':>12} {'median ratio':>13} {'quillo p99':>11} {'nginx p99':>10}")
for c in sorted({k[2] for k in by if k[0] == 'ping'}):
    q, n = by[('ping', 'quillo', c)], by[('ping', 'nginx', c)]
    ratio = statistics.median(float(q[i][0]) / float(n[i][0]) for i in q)
    print(f"{c:>11} {statistics.median(float(v[0]) for v in q.values()):>13.0f} "
          f"{statistics.median(float(v[0]) for v in n.values()):>12.0f} {ratio:>13.2f} "
          f"{statistics.median(float(v[1]) for v in q.values()):>9.3f}ms {statistics.median(float(v[1]) for v in n.values()):>8.3f}ms")
for (kind, side, c), runs in by.items():
    if kind != 'loaded':
        continue
    idle = by[('ping', 'quillo', c)]
    print(f"ping p99 at c={c}: idle {statistics.median(float(v[1]) for v in idle.values()):.3f}ms, "
          f"beside writers {statistics.median(float(v[1]) for v in runs.values()):.3f}ms "
          f"({statistics.median(float(v[2]) for v in runs.values()):.0f} writes/s)")
PY
