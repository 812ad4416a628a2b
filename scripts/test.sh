#!/usr/bin/env bash
# Sets up what is missing, builds everything, runs every test and runs each fuzzer briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
bash scripts/build.sh
# Twice as many tests as processors where there are few: most tests spend much of their time waiting
# on the service, a browser, git or a child process, and on two processors the suite took 224 s so
# against 369 s one test a processor.
processors=$(nproc)
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel $((processors < 4 ? 2 * processors : processors)) \
  --timeout 300
# Every fuzzer briefly, side by side, within one minute however few processors there are: where they
# are enough, the document fuzzers run 30 seconds each and those of the smaller input formats 10.
bash scripts/fuzz.sh total=60
