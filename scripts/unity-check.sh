#!/usr/bin/env bash
# Compiles the sources of each library, and its test files, as one unit each (in build/unity-check/), so
# that names at file scope clashing between two files show up whatever batches the build makes of them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}/unity-check
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_UNITY_BATCH=0 -DQUILLO_BENCH=OFF > /dev/null
fi
mapfile -t units < <(ninja -C "$build" -t targets all | grep -o '^[^:]*/Unity/unity_[0-9]*_cxx\.cxx\.o')
ninja -C "$build" -k 0 "${units[@]}"
