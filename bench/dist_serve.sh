#!/usr/bin/env bash
# The dist server as the service starts it (POST /api/publish/serve/start on a real `quillo httpd`)
# beside nginx serving the same dist folder, in the same run: a 20 KB page (a page folder's
# index.html) and a 2 MB image, driven by `wrk --latency` over 16 keep-alive loopback connections,
# rounds taking turns between the two. Each side's answers are checked first (status and bytes) and a
# wrk run that saw a non-2xx answer or a socket error fails the benchmark. The service's resident
# memory is read after each round: under steady load it stays flat, whatever the number of requests.
# Prints per-round figures, then medians and the median ratio against the goal: requests per second
# >= 0.5 of nginx's, for both files.
#   bash bench/dist_serve.sh [build-dir]      (needs: bash scripts/setup.sh --bench)
# Environment: DURATION (default 5s), ROUNDS (7), THREADS (4).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
quillo=$build/vnkn-serve/quillo
duration=${DURATION:-5s}
rounds=${ROUNDS:-7}
threads=${THREADS:-4}
connections=16

bench_name=dist_serve
source "$root/bench/http_bench_lib.sh"
require_tools wrk nginx curl python3
require_program "$quillo" "build the quillo target first"

# The workspace and its exported site: a page folder and an image.
site=$work/site
dist=$site/__vantle/dist
mkdir -p "$dist/notes/hello" "$dist/assets" "$work/tmp"
: >"$site/__vantle/vantle.yaml"
python3 - "$dist/notes/hello/index.html" <<'PY'
import sys
para = "<p>" + "A line of an exported note, with <a href=\"/notes/other/\">a link</a> and some words. " * 6 + "</p>\n"
head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Hello</title></head><body>\n"
body = ""
while len(head) + len(body) + len(para) < 20 * 1024 - 20:
    body += para
open(sys.argv[1], "w").write((head + body + "</body></html>\n").ljust(20 * 1024))
PY
head -c $((2 * 1024 * 1024)) /dev/urandom >"$dist/assets/photo.png"
chmod -R a+rX "$site"

api_port=$(free_port)
dist_port=$(free_port)
mkdir -p "$site/__vantle/quillo"
echo "{\"publish\":{\"listen\":\"127.0.0.1:$dist_port\"}}" >"$site/__vantle/quillo/quillo.json"
TMPDIR=$work/tmp "$quillo" httpd --port "$api_port" >"$work/quillo.out" 2>&1 &
quillo_pid=$!
pids+=("$quillo_pid")
wait_port "$api_port"
post() { curl -s -X POST -H 'content-type: application/json' -d "{\"workDir\":\"$site\"}" "http://127.0.0.1:$api_port/api/$1"; }
post workspace/open >/dev/null
started=$(post publish/serve/start)
grep -q '"ok":true' <<<"$started" || { echo "dist_serve: the start failed: $started" >&2; exit 1; }

nginx_port=$(free_port)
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
  types { text/html html; image/png png; }
  default_type application/octet-stream;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $dist;
    index index.html;
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
pids+=($!)
wait_port "$nginx_port"

declare -A port=([dist]=$dist_port [nginx]=$nginx_port)
declare -A file=([/notes/hello/]=$dist/notes/hello/index.html [/assets/photo.png]=$dist/assets/photo.png)
targets=(/notes/hello/ /assets/photo.png)
sides=(dist nginx)
url() { echo "http://127.0.0.1:${port[$1]}$2"; }

# Every side gives the same bytes with status 200 before anything is timed.
for target in "${targets[@]}"; do
  for side in "${sides[@]}"; do
    code=$(curl -s -o "$work/answer.$side" -w '%{http_code}' "$(url "$side" "$target")")
    if [ "$code" != 200 ] || ! cmp -s "$work/answer.$side" "${file[$target]}"; then
      echo "dist_serve: $side answers $target with status $code and other bytes" >&2; exit 1
    fi
  done
done

# Runs wrk; prints "requests/s p50-in-ms p99-in-ms requests", or fails when wrk saw errors.
run_wrk() {  # label url
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$2")
  if grep -qE '^ *(Non-2xx or 3xx responses|Socket errors):' <<<"$out"; then
    echo "dist_serve: $1: wrk reported errors:" >&2
    grep -E '^ *(Non-2xx or 3xx responses|Socket errors):' <<<"$out" >&2
    return 1
  fi
  local ms='{v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.3f", v}'
  echo "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out") $(awk "\$1 == \"50%\" $ms" <<<"$out") $(awk "\$1 == \"99%\" $ms" <<<"$out") $(awk '/requests in/ {print $1}' <<<"$out")"
}
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$quillo_pid/status"; }

results=$work/results
: >"$results"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   processors: $(nproc)   wrk -t$threads -c$connections -d$duration, keep-alive, loopback"
for side in "${sides[@]}"; do wrk -t1 -c4 -d1s "$(url "$side" /notes/hello/)" >/dev/null; done
echo "service RSS after warm-up: $(rss_kib) KiB"

served=0
for round in $(seq 1 "$rounds"); do
  order=("${sides[@]}")
  if [ $((round % 2)) = 0 ]; then order=(nginx dist); fi
  for target in "${targets[@]}"; do
    for side in "${order[@]}"; do
      figures=$(run_wrk "$target $side round $round" "$(url "$side" "$target")") || exit 1
      read -r rps p50 p99 count <<<"$figures"
      [ "$side" = dist ] && served=$((served + count))
      echo "$round $target $side $rps $p50 $p99" >>"$results"
      printf 'round %d  %-18s %-6s %10s req/s   p50 %8s ms   p99 %8s ms\n' "$round" "$target" "$side" "$rps" "$p50" "$p99"
    done
  done
  rss=$(rss_kib)
  echo "rss $round $served $rss" >>"$results"
  echo "round $round: service RSS $rss KiB after $served requests to the dist server"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" <<'PY'
import statistics, sys
by, rss = {}, []
for r in (line.split() for line in open(sys.argv[1])):
    if r[0] == "rss":
        rss.append((int(r[2]), int(r[3])))
        continue
    by.setdefault((r[1], r[2]), {})[int(r[0])] = [float(x) for x in r[3:]]
med = lambda runs, i: statistics.median(v[i] for v in runs.values())
verdict = lambda ok: "met" if ok else "not met"
print()
for target, size in (("/notes/hello/", 20 * 1024), ("/assets/photo.png", 2 << 20)):
    d, n = by[(target, "dist")], by[(target, "nginx")]
    ratio = statistics.median(d[k][0] / n[k][0] for k in d)
    print(f"{target} ({size // 1024} KiB): dist {med(d, 0):.0f} req/s, p50 {med(d, 1):.3f} ms, p99 {med(d, 2):.3f} ms; "
          f"nginx {med(n, 0):.0f} req/s, p50 {med(n, 1):.3f} ms, p99 {med(n, 2):.3f} ms")
    print(f"  requests/s ratio {ratio:.2f} (goal >= 0.5: {verdict(ratio >= 0.5)})")
(first_n, first_kib), (last_n, last_kib) = rss[0], rss[-1]
growth = (last_kib - first_kib) / 1024
print(f"service RSS: {first_kib / 1024:.1f} MiB after {first_n} requests, {last_kib / 1024:.1f} MiB after {last_n} "
      f"(growth {growth:+.1f} MiB; flat within 8 MiB: {verdict(abs(growth) < 8)})")
PY
post publish/serve/stop >/dev/null
