#!/usr/bin/env bash
# Builds the concurrency tests and the service with the thread sanitizer into build-tsan/ and runs
# them: the runtime and its pools, the page renders and the script render pool, the export runner,
# the watcher and the index sync, the workspace sessions and the client disconnect storms (against
# the sanitized service, which the tests start). A report ends the process that makes it, so the
# test that shows it fails. JOBS sets the build jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-tsan
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_SANITIZE_THREAD=ON -DQUILLO_BENCH=OFF
fi
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}" --target base_async_tests vantle_publish_core_tests \
  vantle_script_host_tests vantle_publish_tests vnkn_serve_tests quillo
# Only the programs built above have tests; the others stand as "_NOT_BUILT" placeholders.
TSAN_OPTIONS="suppressions=$PWD/scripts/tsan-asio-fences-and-atomic-shared-ptr.supp halt_on_error=1 exitcode=66" \
  QUILLO_DISCONNECT_SECS=${QUILLO_DISCONNECT_SECS:-10} \
  ctest --test-dir "$dir" --output-on-failure --parallel "${TEST_JOBS:-4}" --timeout 1200 -E '_NOT_BUILT$'
