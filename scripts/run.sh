#!/usr/bin/env bash
# Sets up what is missing, builds the service and starts it (quillo httpd, 127.0.0.1:17890 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec "${BUILD_DIR:-build}/vnkn-serve/quillo" httpd "$@"
