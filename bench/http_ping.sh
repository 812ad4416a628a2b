#!/usr/bin/env bash
# Requests per second and p99 latency of GET /api/state/ping over keep-alive connections on
# loopback, next to nginx serving a small static file in the same run.
#   bash bench/http_ping.sh [build-dir]      (needs: bash scripts/setup.sh --bench)
# Environment: DURATION (default 10s), CONNECTIONS (64), THREADS (4).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
quillo=$build/vnkn-serve/quillo
duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
threads=${THREADS:-4}

for tool in wrk nginx python3; do
  command -v "$tool" >/dev/null || { echo "http_ping: $tool is missing (bash scripts/setup.sh --bench)" >&2; exit 1; }
done
[ -x "$quillo" ] || { echo "http_ping: no $quillo (build the quillo target first)" >&2; exit 1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
wait_port() {
  for _ in $(seq 1 200); do
    python3 -c "import socket,sys; s=socket.socket(); sys.exit(s.connect_ex(('127.0.0.1',$1)))" && return 0
    sleep 0.05
  done
  echo "http_ping: nothing listens on port $1" >&2; return 1
}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

quillo_port=$(free_port)
VNKN_LOG=warn "$quillo" httpd --port "$quillo_port" >"$work/quillo.log" 2>&1 &
pids+=($!)

nginx_port=$(free_port)
mkdir -p "$work/www"
printf 'PONG' >"$work/www/ping"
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
mkdir -p "$work/tmp"
nginx -p "$work" -c "$work/nginx.conf" &
pids+=($!)

wait_port "$quillo_port"
wait_port "$nginx_port"

run_wrk() {  # url -> "requests/s p99"
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$1")
  local rps p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  echo "$rps $p99"
}

# Warm both up briefly, then measure.
wrk -t1 -c4 -d1s "http://127.0.0.1:$quillo_port/api/state/ping" >/dev/null
wrk -t1 -c4 -d1s "http://127.0.0.1:$nginx_port/ping" >/dev/null
read -r q_rps q_p99 < <(run_wrk "http://127.0.0.1:$quillo_port/api/state/ping")
read -r n_rps n_p99 < <(run_wrk "http://127.0.0.1:$nginx_port/ping")

ratio=$(python3 -c "print(f'{float(\"$q_rps\") / float(\"$n_rps\"):.2f}')")
echo "wrk -t$threads -c$connections -d$duration, keep-alive, loopback, $(nproc) processors"
printf '%-8s %12s req/s   p99 %s\n' quillo "$q_rps" "$q_p99" nginx "$n_rps" "$n_p99"
echo "ratio quillo/nginx: $ratio (goal >= 0.8, p99 < 2ms)"
