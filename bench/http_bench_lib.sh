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
