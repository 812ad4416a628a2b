#!/usr/bin/env bash
# Sets up what is missing, builds everything, runs every test and runs each fuzzer briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
bash scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" --timeout 300
bash scripts/fuzz.sh 30
