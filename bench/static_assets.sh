#!/usr/bin/env bash
# Static assets of a site through our site servers (the preview router, the dist server) beside nginx serving the same folder, in the same
# run: a 1 KiB and a 1 MiB asset driven by `wrk --latency` over 16 keep-alive loopback connections,
# rounds taking turns between the servers. Each side's answers are checked first (status and bytes)
# and a wrk run that saw a non-2xx answer or a socket error fails the benchmark. Then the resident
# memory of each of our servers while a 1 GiB file streams to one client.
# Prints per-round figures, then medians and median ratios against the goals: 1 KiB requests per
# second >= 0.5 of nginx's, 1 MiB throughput >= 0.8 of nginx's, p99 <= 2 times nginx's; RSS growth
# while streaming < 16 MiB.
#   bash bench/static_assets.sh [build-dir]      (needs: bash scripts/setup.sh --bench)
# Environment: DURATION (default 5s), ROUNDS (7), THREADS (4).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
server=$build/bench/bench_static_assets_server
duration=${DURATION:-5s}
rounds=${ROUNDS:-7}
threads=${THREADS:-4}
connections=16
sides_ours=(preview dist)

bench_name=static_assets
source "$root/bench/http_bench_lib.sh"
require_tools wrk nginx curl python3
require_program "$server" "build bench_static_assets_server"
close_fds=(5 6)

# The site: a theme, and the assets in its dist folder, which the preview router and the dist
# server serve under /assets; nginx serves that folder too.
dist=$work/site/__vantle/dist
mkdir -p "$dist/assets" "$work/tmp" "$work/site/__vantle/theme/t/templates" "$work/site/__vantle/theme/t/assets"
echo 'config: {}' >"$work/site/__vantle/vantle.yaml"
printf 'name: t\nversion: 1.0.0\nrepository: r\n' >"$work/site/__vantle/theme/t/vantle-theme.yaml"
echo 'index' >"$work/site/__vantle/theme/t/templates/index.html"
head -c 1024 /dev/urandom >"$dist/assets/small.js"
head -c $((1024 * 1024)) /dev/urandom >"$dist/assets/large.js"
truncate -s 1G "$dist/assets/huge.bin"
chmod -R a+rX "$work/site"

# Starts one of our servers (mode, argument); sets $started_port and $started_pid.
start_ours() {  # mode arg fd
  mkfifo "$work/$1.in"
  "$server" "$1" "$2" <"$work/$1.in" >"$work/$1.out" 2>"$work/$1.err" &
  started_pid=$!
  pids+=("$started_pid")
  eval "exec $3>\"$work/$1.in\""
  for _ in $(seq 1 200); do grep -q '^port ' "$work/$1.out" && break; sleep 0.05; done
  started_port=$(awk '/^port / {print $2}' "$work/$1.out")
  [ -n "$started_port" ] || { echo "static_assets: the $1 server did not start: $(tail -3 "$work/$1.err")" >&2; exit 1; }
}

declare -A port pid
start_ours preview "$work/site" 6
port[preview]=$started_port
pid[preview]=$started_pid
start_ours dist "$dist" 5
port[dist]=$started_port
pid[dist]=$started_pid

port[nginx]=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 10000000;
  keepalive_timeout 60s;
  types { application/javascript js; }
  default_type application/octet-stream;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:${port[nginx]};
    root $dist;
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
pids+=($!)
wait_port "${port[nginx]}"

sides=("${sides_ours[@]}" nginx)
url() { echo "http://127.0.0.1:${port[$1]}/assets/$2"; }

# Every side gives the same bytes with status 200 before anything is timed.
for asset in small.js large.js; do
  for side in "${sides[@]}"; do
    code=$(curl -s -o "$work/answer.$side" -w '%{http_code}' "$(url "$side" "$asset")")
    if [ "$code" != 200 ] || ! cmp -s "$work/answer.$side" "$dist/assets/$asset"; then
      echo "static_assets: $side answers $asset with status $code and other bytes" >&2; exit 1
    fi
  done
done

# Peak RSS growth of our servers while the 1 GiB file streams, before any load has raised the peak.
rss_kib() { awk "/^$2:/ {print \$2}" "/proc/$1/status"; }
declare -A rss_growth
for side in "${sides_ours[@]}"; do
  before=$(rss_kib "${pid[$side]}" VmHWM)
  bytes=$(curl -s -o /dev/null -w '%{size_download}' "$(url "$side" huge.bin)")
  [ "$bytes" = $((1024 * 1024 * 1024)) ] || { echo "static_assets: $side streamed $bytes bytes of 1 GiB" >&2; exit 1; }
  after=$(rss_kib "${pid[$side]}" VmHWM)
  rss_growth[$side]=$((after - before))
  echo "$side: peak RSS $((before / 1024)) MiB before the 1 GiB stream, $((after / 1024)) MiB after"
done

# Runs wrk; prints "requests/s p50-in-ms p99-in-ms", or fails when wrk saw errors.
run_wrk() {  # label url
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$2")
  if grep -qE '^ *(Non-2xx or 3xx responses|Socket errors):' <<<"$out"; then
    echo "static_assets: $1: wrk reported errors:" >&2
    grep -E '^ *(Non-2xx or 3xx responses|Socket errors):' <<<"$out" >&2
    return 1
  fi
  local ms='{v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.3f", v}'
  echo "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out") $(awk "\$1 == \"50%\" $ms" <<<"$out") $(awk "\$1 == \"99%\" $ms" <<<"$out")"
}

results=$work/results
: >"$results"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   processors: $(nproc)   wrk -t$threads -c$connections -d$duration, keep-alive, loopback"
for side in "${sides[@]}"; do wrk -t1 -c4 -d1s "$(url "$side" small.js)" >/dev/null; done

for round in $(seq 1 "$rounds"); do
  order=("${sides[@]}")
  if [ $((round % 2)) = 0 ]; then order=(nginx "${sides_ours[@]}"); fi
  for asset in small.js large.js; do
    for side in "${order[@]}"; do
      figures=$(run_wrk "$asset $side round $round" "$(url "$side" "$asset")") || exit 1
      read -r rps p50 p99 <<<"$figures"
      echo "$round $asset $side $figures" >>"$results"
      printf 'round %d  %-8s %-8s %10s req/s   p50 %8s ms   p99 %8s ms\n' "$round" "$asset" "$side" "$rps" "$p50" "$p99"
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

for side in "${sides_ours[@]}"; do echo "rss $side ${rss_growth[$side]}" >>"$results"; done
python3 - "$results" "${sides_ours[@]}" <<'PY'
import statistics, sys
by, rss = {}, {}
for r in (line.split() for line in open(sys.argv[1])):
    if r[0] == "rss":
        rss[r[1]] = int(r[2])
        continue
    by.setdefault((r[1], r[2]), {})[int(r[0])] = [float(x) for x in r[3:]]
med = lambda runs, i: statistics.median(v[i] for v in runs.values())
verdict = lambda ok: "met" if ok else "not met"
print()
for side in sys.argv[2:]:
    for asset, size, goal, what in (("small.js", 1024, 0.5, "requests/s"), ("large.js", 1 << 20, 0.8, "throughput")):
        s, n = by[(asset, side)], by[(asset, "nginx")]
        ratio = statistics.median(s[k][0] / n[k][0] for k in s)
        p99 = statistics.median(s[k][2] / n[k][2] for k in s)
        print(f"{side} {asset}: {med(s, 0):.0f} req/s ({med(s, 0) * size / 2**20:.0f} MiB/s), p50 {med(s, 1):.3f} ms, "
              f"p99 {med(s, 2):.3f} ms; nginx {med(n, 0):.0f} req/s ({med(n, 0) * size / 2**20:.0f} MiB/s), "
              f"p50 {med(n, 1):.3f} ms, p99 {med(n, 2):.3f} ms")
        print(f"  {what} ratio {ratio:.2f} (goal >= {goal}: {verdict(ratio >= goal)}); "
              f"p99 ratio {p99:.2f} (goal <= 2: {verdict(p99 <= 2)})")
    growth = rss[side] / 1024
    print(f"{side}: peak RSS growth while 1 GiB streams {growth:.1f} MiB (goal < 16: {verdict(growth < 16)})")
PY
