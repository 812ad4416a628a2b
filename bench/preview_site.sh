#!/usr/bin/env bash
# Requests per second of the preview site over keep-alive loopback connections beside nginx in the
# same run: the ping route (/__vantle/state/ping) against nginx serving the same four bytes, and a
# page of a constant template (/page.html, about 8 KiB) against nginx serving the page's own bytes
# from a file; then the page's latency p50 and p99 under 16 concurrent clients, beside nginx's.
# Rounds take turns between the two servers; a wrk run that saw a non-2xx answer or a socket error
# fails the benchmark. Prints per-round figures, then medians and the median ratios against the
# goals (ping >= 0.8 of nginx, page >= 0.5).
#   bash bench/preview_site.sh [build-dir]      (needs: bash scripts/setup.sh --bench)
# Environment: DURATION (default 5s), ROUNDS (5), CONNECTIONS (64), THREADS (4).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
site_server=$build/bench/bench_preview_site_server
duration=${DURATION:-5s}
rounds=${ROUNDS:-5}
connections=${CONNECTIONS:-64}
threads=${THREADS:-4}

bench_name=preview_site
source "$root/bench/http_bench_lib.sh"
require_tools wrk nginx curl python3
require_program "$site_server" "build bench_preview_site_server"
close_fds=(5)

# The site server runs until its input closes (at cleanup).
mkfifo "$work/site.in"
"$site_server" <"$work/site.in" >"$work/site.out" 2>"$work/site.err" &
pids+=($!)
exec 5>"$work/site.in"
for _ in $(seq 1 200); do grep -q '^port ' "$work/site.out" && break; sleep 0.05; done
site_port=$(awk '/^port / {print $2}' "$work/site.out")
[ -n "$site_port" ] || { echo "preview_site: the site server did not start: $(cat "$work/site.err")" >&2; exit 1; }

nginx_port=$(free_port)
mkdir -p "$work/www" "$work/tmp"
printf 'PONG' >"$work/www/ping"
curl -s -o "$work/www/page.html" "http://127.0.0.1:$site_port/page.html"
chmod 755 "$work/www"
chmod 644 "$work/www/ping" "$work/www/page.html"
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
    location = /page.html { default_type "text/html"; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
pids+=($!)
wait_port "$nginx_port"

declare -A url
url[ping_site]="http://127.0.0.1:$site_port/__vantle/state/ping"
url[ping_nginx]="http://127.0.0.1:$nginx_port/ping"
url[page_site]="http://127.0.0.1:$site_port/page.html"
url[page_nginx]="http://127.0.0.1:$nginx_port/page.html"

# Both sides give the same answer before anything is timed.
for what in ping page; do
  curl -s -o "$work/site.answer" -w '%{http_code}' "${url[${what}_site]}" >"$work/site.code"
  curl -s -o "$work/nginx.answer" -w '%{http_code}' "${url[${what}_nginx]}" >"$work/nginx.code"
  if [ "$(cat "$work/site.code")" != 200 ] || [ "$(cat "$work/nginx.code")" != 200 ] ||
     ! cmp -s "$work/site.answer" "$work/nginx.answer"; then
    echo "preview_site: $what answers differ (site $(cat "$work/site.code"), nginx $(cat "$work/nginx.code"))" >&2; exit 1
  fi
done
echo "page size: $(stat -c %s "$work/www/page.html") bytes"

# Runs wrk; prints "requests/s p50-in-ms p99-in-ms", or fails when wrk saw errors.
run_wrk() {  # label threads connections url
  local out
  out=$(wrk -t"$2" -c"$3" -d"$duration" --latency "$4")
  if grep -qE '^ *(Non-2xx or 3xx responses|Socket errors):' <<<"$out"; then
    echo "preview_site: $1: wrk reported errors:" >&2
    grep -E '^ *(Non-2xx or 3xx responses|Socket errors):' <<<"$out" >&2
    return 1
  fi
  local ms='{v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.3f", v}'
  echo "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out") $(awk "\$1 == \"50%\" $ms" <<<"$out") $(awk "\$1 == \"99%\" $ms" <<<"$out")"
}

results=$work/results
: >"$results"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   processors: $(nproc)   wrk -t$threads -d$duration, keep-alive, loopback"
for key in "${!url[@]}"; do wrk -t1 -c4 -d1s "${url[$key]}" >/dev/null; done

for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) = 1 ]; then order="site nginx"; else order="nginx site"; fi
  for what in ping page; do
    for side in $order; do
      figures=$(run_wrk "$what $side round $round" "$threads" "$connections" "${url[${what}_${side}]}") || exit 1
      echo "$round $what $side $connections $figures" >>"$results"
      printf 'round %d  %-4s c=%-4d %-6s %10s req/s\n' "$round" "$what" "$connections" "$side" "${figures%% *}"
    done
  done
  for side in $order; do
    figures=$(run_wrk "latency $side round $round" 4 16 "${url[page_${side}]}") || exit 1
    read -r rps p50 p99 <<<"$figures"
    echo "$round latency $side 16 $figures" >>"$results"
    printf 'round %d  page c=16   %-6s %10s req/s   p50 %8s ms   p99 %8s ms\n' "$round" "$side" "$rps" "$p50" "$p99"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" <<'PY'
import statistics, sys
by = {}
for r in (line.split() for line in open(sys.argv[1])):
    by.setdefault((r[1], r[2]), {})[int(r[0])] = [float(x) for x in r[4:]]
med = lambda runs, i: statistics.median(v[i] for v in runs.values())
print()
for what, goal in (("ping", 0.8), ("page", 0.5)):
    s, n = by[(what, "site")], by[(what, "nginx")]
    ratio = statistics.median(s[k][0] / n[k][0] for k in s)
    print(f"{what}: preview site {med(s, 0):.0f} req/s, nginx {med(n, 0):.0f} req/s, median ratio {ratio:.2f} "
          f"(goal >= {goal}: {'met' if ratio >= goal else 'not met'})")
s, n = by[("latency", "site")], by[("latency", "nginx")]
print(f"page latency at 16 clients: preview site p50 {med(s, 1):.3f} ms p99 {med(s, 2):.3f} ms; "
      f"nginx p50 {med(n, 1):.3f} ms p99 {med(n, 2):.3f} ms")
PY
