#!/usr/bin/env bash
# Builds with address and undefined-behaviour sanitizers into build-san/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
BUILD_DIR=build-san BUILD_TYPE=Debug bash scripts/build.sh -DQUILLO_SANITIZE=ON -DQUILLO_BENCH=OFF
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure --parallel "$(nproc)" --timeout 600
