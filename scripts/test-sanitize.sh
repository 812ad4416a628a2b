#!/usr/bin/env bash
# Builds with address and undefined-behaviour sanitizers into build-san/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
BUILD_DIR=build-san BUILD_TYPE=Debug bash scripts/build.sh -DQUILLO_SANITIZE=ON -DQUILLO_BENCH=OFF
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure --parallel "$(nproc)" --timeout 600
# The client disconnect storms once more, a minute in all: QUILLO_DISCONNECT_SECS is the time of
# each of the three storms.
QUILLO_DISCONNECT_SECS=${QUILLO_DISCONNECT_SECS:-20} LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure --timeout 600 -R '^ClientDisconnect\.'
