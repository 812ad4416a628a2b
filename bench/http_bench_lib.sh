# Shared by the HTTP benchmark scripts, sourced once `bench_name` is set: checks of the tools and
# of the program under test, free loopback ports, the wait for a listener, and a scratch folder
# `$work` (readable by nginx's unprivileged workers) removed at exit, after every process in `pids`
# is stopped and every descriptor in `close_fds` closed.

require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$bench_name: $tool is missing (bash scripts/setup.sh --bench)" >&2; exit 1; }
  done
}
# require_program PATH HINT: PATH must be an executable, else HINT says how to build it.
require_program() { [ -x "$1" ] || { echo "$bench_name: no $1 ($2)" >&2; exit 1; }; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
wait_port() {
  for _ in $(seq 1 200); do
    python3 -c "import socket,sys; s=socket.socket(); sys.exit(s.connect_ex(('127.0.0.1',$1)))" && return 0
    sleep 0.05
  done
  echo "$bench_name: nothing listens on port $1" >&2; return 1
}

work=$(mktemp -d)
pids=()
close_fds=()
cleanup() {
  for fd in "${close_fds[@]}"; do eval "exec $fd>&-" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

# make_note_site DIR NOTES: a workspace of NOTES generated notes (front matter, paragraphs with
# inline markup, a list and code each) and a small theme: the note page holds the note's HTML, the
# index lists every note.
make_note_site() {
python3 - "$1" "$2" <<'PY'
import os, sys
ws, count = sys.argv[1], int(sys.argv[2])
def put(rel, text):
    path = os.path.join(ws, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
for i in range(count):
    put(f"notes/n{i:04d}.md",
        f"---\nid: n{i:04d}\ntitle: Note {i}\ndate: 2026-01-01T00:00:00Z\ntags: [t{i % 20}]\n---\n# Note {i}\n\n"
        + "".join(f"Paragraph {p} of note {i} with *some* emphasis, **strong words** and `code`.\n\n" for p in range(6))
        + "- one\n- two\n- three\n\n```\nlet x = 1;\n```\n")
put("__vantle/vantle.yaml", "config: {}\n")
put("__vantle/theme/paper/vantle-theme.yaml", "name: paper\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n")
put("__vantle/theme/paper/templates/post.html",
    '<!DOCTYPE html><html><head><meta charset="utf-8"><title>{{ __post.title }}</title></head>\n'
    '<body>{% set detail = post_detail(id=__post.id) %}<main>{{ detail.content_html | safe }}</main></body></html>\n')
put("__vantle/theme/paper/templates/index.html",
    '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Notes</title></head><body>'
    '{% set r = posts(limit=' + str(count) + ') %}<ul>{% for p in r.items %}<li><a href="{{ p.url_path }}">'
    '{{ p.title }}</a></li>{% endfor %}</ul></body></html>\n')
PY
}
