#!/usr/bin/env bash
# Sets up what is missing, builds everything, runs every test and runs each fuzzer briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
bash scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" --timeout 300
# The document fuzzers for 30 seconds each and those of the smaller input formats for 10, side by side.
bash scripts/fuzz.sh 30 documents
bash scripts/fuzz.sh 10 inputs
