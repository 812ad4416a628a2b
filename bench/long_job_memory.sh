#!/usr/bin/env bash
# The resident memory of a running `quillo httpd` around its long jobs: a generated workspace of
# NOTES notes (default 3,000) open with its live preview started, then EXPORTS runs (default 10)
# of one job one after another. Printed: the resident size before each run and 10 s after it
# ended (goal: within 30 MiB of before), and the largest rise.
#   bash bench/long_job_memory.sh [build-dir]      (needs: bash scripts/setup.sh --bench)
# Environment: NOTES (3000), EXPORTS (10), SERVER_CPUS (cores of the service, default 0-4), JOB:
#   export  POST /api/preview/export (the default);
#   push    POST /api/publish/push of the exported site to a bare repository in the scratch
#           folder, one page of the site changed before each push;
#   theme   POST /api/workdir/init of a new folder, installing a local theme package of 200
#           templates and 2 MiB of assets.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
quillo=$build/vnkn-serve/quillo
notes=${NOTES:-3000}
exports=${EXPORTS:-10}
server_cpus=${SERVER_CPUS:-0-4}
job=${JOB:-export}
case "$job" in export|push|theme) ;; *) echo "long_job_memory: JOB is export, push or theme, not $job" >&2; exit 1 ;; esac

bench_name=long_job_memory
source "$root/bench/http_bench_lib.sh"
require_tools curl python3 taskset git
require_program "$quillo" "build quillo"

make_note_site "$work/ws" "$notes"
if [ "$job" = theme ]; then
python3 - "$work/theme.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("vantle-theme.yaml", "name: bulk\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n")
    z.writestr("templates/post.html", "<main>{{ __post.title }}</main>\n")
    for i in range(200):
        z.writestr(f"templates/part{i:03d}.html", f"<section>{{{{ __post.title }}}} {i}</section>\n" * 20)
    for i in range(8):
        z.writestr(f"assets/blob{i}.bin", os.urandom(256 * 1024))
PY
fi
if [ "$job" = push ]; then
  git init -q --bare --initial-branch=main "$work/remote.git"
fi

service_port=$(free_port)
taskset -c "$server_cpus" "$quillo" httpd --port "$service_port" >"$work/quillo.log" 2>&1 &
service_pid=$!
pids+=("$service_pid")
wait_port "$service_port"
post() { curl -s -X POST -H 'content-type: application/json' -d "$2" "http://127.0.0.1:$service_port/api/$1"; }
api() { post "$1" "{\"workDir\":\"$work/ws\"}"; }
# One run of the job; its number is $1.
run_job() {
  case "$job" in
    export) api preview/export ;;
    push)
      echo "<p>push $1</p>" >"$work/ws/__vantle/dist/changed.html"
      post publish/push "{\"workDir\":\"$work/ws\",\"remoteUrl\":\"$work/remote.git\",\"exportBeforePush\":false}" ;;
    theme)
      mkdir "$work/init$1"
      post workdir/init "{\"workDir\":\"$work/init$1\",\"theme\":\"$work/theme.zip\"}" ;;
  esac
}
rss_mib() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$service_pid/status"; }
api workspace/open | grep -q '"ok":true' || { echo "long_job_memory: the workspace did not open" >&2; exit 1; }
api preview/start | grep -q '"ok":true' || { echo "long_job_memory: the preview did not start" >&2; exit 1; }
if [ "$job" = push ]; then
  api preview/export | grep -q '"ok":true' || { echo "long_job_memory: the site to push was not exported" >&2; exit 1; }
fi
sleep 10
echo "job: $job   notes: $notes   service cores: $server_cpus   load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "resident with the preview running: $(rss_mib) MiB"
worst=0
for n in $(seq 1 "$exports"); do
  before=$(rss_mib)
  answer=$(run_job "$n")
  grep -q '"ok":true' <<<"$answer" || { echo "long_job_memory: $job $n failed: $answer" >&2; exit 1; }
  sleep 10
  after=$(rss_mib)
  rise=$(python3 -c "print(f'{$after - $before:.1f}')")
  worst=$(python3 -c "print(max($worst, $rise))")
  printf '%s %2d: %8s MiB before, %8s MiB 10 s after (%+.1f)\n' "$job" "$n" "$before" "$after" "$rise"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 -c "w=$worst; print(f'largest rise: {w:.1f} MiB (goal <= 30: {\"met\" if w <= 30 else \"not met\"})')"
