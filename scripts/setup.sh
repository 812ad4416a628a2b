#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on Debian 12. Idempotent: skips what is present.
set -euo pipefail

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld-19 curl jq
  libboost1.81-dev libssl-dev libcurl4-openssl-dev
  libyaml-dev libicu-dev libcctz-dev tzdata libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libgit2-dev libssh2-1-dev libre2-dev libpcre2-dev libonig-dev libgumbo-dev
  libtomlplusplus-dev libarchive-dev libpugixml-dev uuid-dev
  libmozjs-102-dev libstb-dev libturbojpeg0-dev libwebp-dev libpng-dev libtiff-dev libqoi-dev libtinyexr-dev nodejs poppler-utils qpdf
  librust-deunicode-dev librust-mime-guess-dev libreoffice-writer-nogui
  libmd4c-dev libmd4c-html0-dev libcmark-gfm-dev libcmark-gfm-extensions-dev zlib1g-dev
  clang-19 libclang-rt-19-dev llvm-19
  clang-format-19 clang-tidy-19
)
# Peers that only the benchmarks run: installed with --bench.
BENCH_PACKAGES=(cmark-gfm ripgrep wrk nginx-light wget python3-jinja2 python3-pil python3-pygments python3-bs4 python3-yaml hyperfine pandoc libarchive-tools hugo inotify-tools rsync fzf sqlite3)

# What only the tests run (a loopback ssh remote, a headless browser for the preview site, a web
# server for an export's dist folder): installed with --test.
TEST_PACKAGES=(openssh-server chromium nginx-light)

for flag in "$@"; do
  case "$flag" in
    --bench) DEBIAN_PACKAGES+=("${BENCH_PACKAGES[@]}") ;;
    --test) DEBIAN_PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  esac
done

# npm comes with some node builds; Debian's own node needs the npm package beside it.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then DEBIAN_PACKAGES+=(nodejs npm); fi

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Built-in grammars of the code highlighter, as pinned by their lock file; an installed copy of the
# pinned version is kept, so later runs need no network.
GRAMMARS_DIR="$(cd "$(dirname "$0")/.." && pwd)/be/vantle-publish/code-highlight/grammars"
wanted=$(node -p "require('$GRAMMARS_DIR/package-lock.json').packages['node_modules/tm-grammars'].version")
installed=$(node -p "try { require('$GRAMMARS_DIR/node_modules/tm-grammars/package.json').version } catch { '' }")
if [ "$wanted" != "$installed" ]; then
  echo "setup: installing tm-grammars $wanted"
  (cd "$GRAMMARS_DIR" && npm ci --no-audit --no-fund --ignore-scripts --silent)
fi

# The typesetting worker's npm packages, installed exactly as the lock file pins them, again
# whenever the lock file changes.
WORKER_DIR="$(cd "$(dirname "$0")/.." && pwd)/tools/typst-worker"
WORKER_STAMP="$WORKER_DIR/node_modules/.lock-sha256"
lock_sum="$(sha256sum "$WORKER_DIR/package-lock.json" | cut -d' ' -f1)"
if [ ! -f "$WORKER_STAMP" ] || [ "$(cat "$WORKER_STAMP")" != "$lock_sum" ]; then
  echo "setup: installing the typst worker's npm packages"
  (cd "$WORKER_DIR" && npm ci --omit=dev --ignore-scripts --no-audit --no-fund --loglevel=error)
  echo "$lock_sum" > "$WORKER_STAMP"
fi

# The checker of the generated API description, as its lock file pins it.
TOOLS_DIR="$(cd "$(dirname "$0")/.." && pwd)/tools"
TOOLS_STAMP="$TOOLS_DIR/node_modules/.lock-sha256"
lock_sum="$(sha256sum "$TOOLS_DIR/package-lock.json" | cut -d' ' -f1)"
if [ ! -f "$TOOLS_STAMP" ] || [ "$(cat "$TOOLS_STAMP")" != "$lock_sum" ]; then
  echo "setup: installing the API description checker"
  (cd "$TOOLS_DIR" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  echo "$lock_sum" > "$TOOLS_STAMP"
fi

# The MathJax peer of the formula benchmark, as its lock file pins it: with --bench only.
if [ "${1:-}" = "--bench" ]; then
  MATHJAX_DIR="$(cd "$(dirname "$0")/.." && pwd)/bench/mathjax"
  MATHJAX_STAMP="$MATHJAX_DIR/node_modules/.lock-sha256"
  lock_sum="$(sha256sum "$MATHJAX_DIR/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$MATHJAX_STAMP" ] || [ "$(cat "$MATHJAX_STAMP")" != "$lock_sum" ]; then
    echo "setup: installing the MathJax benchmark peer"
    (cd "$MATHJAX_DIR" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" > "$MATHJAX_STAMP"
  fi
fi
