#!/usr/bin/env bash
# Builds the Markdown parser fuzzer with clang into build-fuzz/ and runs it for SECONDS (default 60)
# over seeds made from the Markdown example files. Further arguments go to the fuzzer (e.g. -jobs=4).
# A finding is written to build-fuzz/artifacts/; replay it with build-fuzz/md_parser_fuzz FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
build=build-fuzz
examples=../shared/testdata/markdown

if [ ! -f "$build/build.ninja" ]; then
  cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build "$build" --parallel "$(nproc)"

# Seeds are made afresh; the corpus the fuzzer grows is kept between runs.
rm -rf "$build/seeds"
mkdir -p "$build/seeds" "$build/corpus" "$build/artifacts"
"$build/md-fuzz-seeds" "$build/seeds" "$examples"/*.txt

# Run inside the build folder: with -jobs the fuzzer writes its logs to the working folder.
cd "$build"
./md_parser_fuzz -max_total_time="$seconds" -max_len=65538 -timeout=10 -dict=../fuzz/markdown.dict \
  -artifact_prefix=artifacts/ -print_final_stats=1 "$@" corpus seeds
