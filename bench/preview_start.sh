#!/usr/bin/env bash
# The live preview's start beside `hugo server` on the same generated notes, in the same run: the time
# from the preview start request (POST /api/preview/start of a running `quillo httpd` with the workspace
# open) to the first note page answered 200, against the time from launching `hugo server` (pages in
# memory, no live reload) to its first note page answered 200. Rounds take turns between the two sides;
# each side's page is checked to hold the note's text first. Then the note page's latency p50 and p99
# under 16 concurrent keep-alive clients (`wrk --latency`) on the running preview, beside hugo's.
# Prints per-round figures, then medians and the median ratio against the goal (preview <= 2 times hugo).
#   bash bench/preview_start.sh [build-dir]      (needs: bash scripts/setup.sh --bench)
# Environment: NOTES (default 1000), ROUNDS (7), DURATION (5s).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
quillo=$build/vnkn-serve/quillo
notes=${NOTES:-1000}
rounds=${ROUNDS:-7}
duration=${DURATION:-5s}

bench_name=preview_start
source "$root/bench/http_bench_lib.sh"
require_tools hugo wrk curl python3
require_program "$quillo" "build quillo"

# The notes: one folder of Markdown files with front matter, a few paragraphs, a list and code each,
# written once into the workspace and once into hugo's content folder.
python3 - "$work" "$notes" <<'PY'
import os, sys
work, count = sys.argv[1], int(sys.argv[2])
for side in ("ws/notes", "hugo/content/notes"):
    os.makedirs(os.path.join(work, side), exist_ok=True)
for i in range(count):
    body = (f"---\nid: n{i:04d}\ntitle: Note {i}\ndate: 2026-01-01T00:00:00Z\ntags: [t{i % 20}]\n---\n"
            f"# Note {i}\n\n" + "".join(f"Paragraph {p} of note {i} with *some* emphasis and `code`.\n\n" for p in range(6))
            + "- one\n- two\n- three\n\n```\nlet x = 1;\n```\n")
    for side in ("ws/notes", "hugo/content/notes"):
        with open(os.path.join(work, side, f"n{i:04d}.md"), "w") as f:
            f.write(body)
PY

# Our side: a small theme whose note page holds the note's HTML.
theme=$work/ws/__vantle/theme/paper
mkdir -p "$theme/templates"
echo 'config: {}' >"$work/ws/__vantle/vantle.yaml"
printf 'name: paper\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n' >"$theme/vantle-theme.yaml"
cat >"$theme/templates/post.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"><title>{{ __post.title }}</title></head>
<body>{% set detail = post_detail(id=__post.id) %}<main>{{ detail.content_html | safe }}</main></body></html>
HTML
echo '<!DOCTYPE html><title>Index</title>' >"$theme/templates/index.html"

# Hugo's side: the same page for a note, a plain list elsewhere.
mkdir -p "$work/hugo/layouts/_default"
cat >"$work/hugo/hugo.toml" <<'TOML'
baseURL = "http://127.0.0.1/"
title = "Notes"
disableKinds = ["RSS", "sitemap", "robotsTXT", "404"]
TOML
cat >"$work/hugo/layouts/_default/single.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"><title>{{ .Title }}</title></head><body><main>{{ .Content }}</main></body></html>
HTML
cat >"$work/hugo/layouts/_default/list.html" <<'HTML'
<!DOCTYPE html><title>{{ .Title }}</title>
HTML

service_port=$(free_port)
"$quillo" httpd --port "$service_port" >"$work/quillo.log" 2>&1 &
pids+=($!)
api() { curl -s -X POST -H 'content-type: application/json' -d "{\"workDir\":\"$work/ws\"}" "http://127.0.0.1:$service_port/api/$1"; }
wait_port "$service_port"
api workspace/open | grep -q '"ok":true' || { echo "preview_start: the workspace did not open" >&2; exit 1; }

# Times one side's start: prints "milliseconds page-url". The start command runs in the background;
# the page is polled every 5 ms until it answers 200.
time_start() {  # side
  python3 - "$1" "$work" "$service_port" <<'PY'
import json, os, re, subprocess, sys, time, urllib.request, socket
side, work, service_port = sys.argv[1], sys.argv[2], sys.argv[3]
def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p
def get(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as r:
            return r.status, r.read().decode()
    except Exception:
        return 0, ""
t0 = time.monotonic()
if side == "preview":
    req = urllib.request.Request(f"http://127.0.0.1:{service_port}/api/preview/start",
                                 data=json.dumps({"workDir": f"{work}/ws"}).encode(),
                                 headers={"content-type": "application/json"})
    answer = json.load(urllib.request.urlopen(req, timeout=120))
    origin = answer["data"]["url"]
    page_path = open(f"{work}/preview.page").read().strip() if os.path.exists(f"{work}/preview.page") else None
    if page_path is None:
        listing = get(origin + "/__vantle/posts")[1]
        page_path = re.search(r'/notes/n0500\.md</a></code> → <a target="_blank" href="([^"]+)"', listing).group(1)
        open(f"{work}/preview.page", "w").write(page_path)
    url = origin + page_path
else:
    port = free_port()
    proc = subprocess.Popen(["hugo", "server", "--source", f"{work}/hugo", "--bind", "127.0.0.1", "--port", str(port),
                             "--disableLiveReload", "--appendPort=false",
                             "--baseURL", f"http://127.0.0.1:{port}/"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    open(f"{work}/hugo.pid", "w").write(str(proc.pid))
    url = f"http://127.0.0.1:{port}/notes/n0500/"
while True:
    status, body = get(url)
    if status == 200:
        break
    if time.monotonic() - t0 > 300:
        sys.exit(f"{side}: no page within 300 s")
    time.sleep(0.005)
elapsed = (time.monotonic() - t0) * 1000
if "Paragraph 5 of note 500" not in body:
    sys.exit(f"{side}: the page lacks the note's text")
print(f"{elapsed:.1f} {url}")
PY
}

stop_side() {  # side
  if [ "$1" = preview ]; then api preview/stop >/dev/null; else kill "$(cat "$work/hugo.pid")"; wait "$(cat "$work/hugo.pid")" 2>/dev/null || true; fi
}

# Runs wrk; prints "p50-in-ms p99-in-ms", or fails when wrk saw errors.
run_wrk() {  # url
  local out
  out=$(wrk -t4 -c16 -d"$duration" --latency "$1")
  if grep -qE '^ *(Non-2xx or 3xx responses|Socket errors):' <<<"$out"; then
    echo "preview_start: wrk reported errors on $1" >&2; return 1
  fi
  local ms='{v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.3f", v}'
  echo "$(awk "\$1 == \"50%\" $ms" <<<"$out") $(awk "\$1 == \"99%\" $ms" <<<"$out")"
}

results=$work/results
: >"$results"
echo "notes: $notes   load before: $(cut -d' ' -f1-3 /proc/loadavg)   processors: $(nproc)   hugo $(hugo version | awk '{print $2}')"
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) = 1 ]; then order="preview hugo"; else order="hugo preview"; fi
  for side in $order; do
    read -r ms url < <(time_start "$side") || exit 1
    [ -n "${ms:-}" ] || { echo "preview_start: $side did not start" >&2; exit 1; }
    if [ "$round" = 1 ]; then latency=$(run_wrk "$url") || exit 1; else latency="- -"; fi
    echo "$round $side $ms $latency" >>"$results"
    printf 'round %d  %-8s first page after %9.1f ms\n' "$round" "$side" "$ms"
    stop_side "$side"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
start = {side: {int(r[0]): float(r[2]) for r in rows if r[1] == side} for side in ("preview", "hugo")}
lat = {r[1]: (float(r[3]), float(r[4])) for r in rows if r[3] != "-"}
p, h = statistics.median(start["preview"].values()), statistics.median(start["hugo"].values())
ratio = statistics.median(start["preview"][k] / start["hugo"][k] for k in start["preview"])
print()
print(f"start to first page: preview {p:.1f} ms, hugo server {h:.1f} ms, median ratio {ratio:.2f} "
      f"(goal <= 2: {'met' if ratio <= 2 else 'not met'})")
print(f"note page latency at 16 clients: preview p50 {lat['preview'][0]:.3f} ms p99 {lat['preview'][1]:.3f} ms; "
      f"hugo server p50 {lat['hugo'][0]:.3f} ms p99 {lat['hugo'][1]:.3f} ms")
PY
