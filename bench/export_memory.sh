#!/usr/bin/env bash
# The resident memory of a running `quillo httpd` around static exports: a generated workspace of
# NOTES notes (default 3,000) open with its live preview started, then EXPORTS exports
# (POST /api/preview/export, default 10) one after another. Printed: the resident size before
# each export and 10 s after it ended (goal: within 30 MiB of before), and the largest rise.
#   bash bench/export_memory.sh [build-dir]      (needs: bash scripts/setup.sh --bench)
# Environment: NOTES (3000), EXPORTS (10), SERVER_CPUS (cores of the service, default 0-4).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
quillo=$build/vnkn-serve/quillo
notes=${NOTES:-3000}
exports=${EXPORTS:-10}
server_cpus=${SERVER_CPUS:-0-4}

bench_name=export_memory
source "$root/bench/http_bench_lib.sh"
require_tools curl python3 taskset
require_program "$quillo" "build quillo"

python3 - "$work/ws" "$notes" <<'PY'
import os, sys
ws, count = sys.argv[1], int(sys.argv[2])
def put(rel, text):
    path = os.path.join(ws, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
for i in range(count):
    put(f"notes/n{i:04d}.md",
        f"---\nid: n{i:04d}\ntitle: Note {i}\ndate: 2026-01-01T00:00:00Z\n---\n# Note {i}\n\n"
        + "".join(f"Paragraph {p} of note {i} with *some* emphasis, **strong words** and `code`.\n\n" for p in range(6)))
put("__vantle/vantle.yaml", "config: {}\n")
put("__vantle/theme/paper/vantle-theme.yaml", "name: paper\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n")
put("__vantle/theme/paper/templates/post.html",
    '<!DOCTYPE html><html><head><title>{{ __post.title }}</title></head><body>'
    '{% set detail = post_detail(id=__post.id) %}<main>{{ detail.content_html | safe }}</main></body></html>\n')
put("__vantle/theme/paper/templates/index.html", '<!DOCTYPE html><title>Notes</title>\n')
PY

service_port=$(free_port)
taskset -c "$server_cpus" "$quillo" httpd --port "$service_port" >"$work/quillo.log" 2>&1 &
service_pid=$!
pids+=("$service_pid")
wait_port "$service_port"
api() { curl -s -X POST -H 'content-type: application/json' -d "{\"workDir\":\"$work/ws\"}" "http://127.0.0.1:$service_port/api/$1"; }
rss_mib() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$service_pid/status"; }
api workspace/open | grep -q '"ok":true' || { echo "export_memory: the workspace did not open" >&2; exit 1; }
api preview/start | grep -q '"ok":true' || { echo "export_memory: the preview did not start" >&2; exit 1; }
sleep 10
echo "notes: $notes   service cores: $server_cpus   load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "resident with the preview running: $(rss_mib) MiB"
worst=0
for n in $(seq 1 "$exports"); do
  before=$(rss_mib)
  api preview/export | grep -q '"ok":true' || { echo "export_memory: export $n failed" >&2; exit 1; }
  sleep 10
  after=$(rss_mib)
  rise=$(python3 -c "print(f'{$after - $before:.1f}')")
  worst=$(python3 -c "print(max($worst, $rise))")
  printf 'export %2d: %8s MiB before, %8s MiB 10 s after (%+.1f)\n' "$n" "$before" "$after" "$rise"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 -c "w=$worst; print(f'largest rise: {w:.1f} MiB (goal <= 30: {\"met\" if w <= 30 else \"not met\"})')"
