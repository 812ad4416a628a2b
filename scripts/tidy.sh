#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the tree's sources, or over the files given, with the
# compile commands of BUILD_DIR (default build/). Prints the findings; exits non-zero when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
tidy=${CLANG_TIDY:-clang-tidy-19}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing; configure the build first" >&2
  exit 2
fi
# clang does not know GCC's code-generation tuning flags.
mkdir -p "$build/tidy"
sed -E 's/ -mmemset-strategy=[^ "]*//g' "$build/compile_commands.json" > "$build/tidy/compile_commands.json"
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'be/*.cpp' 'vnkn-serve/*.cpp')
fi
printf '%s\n' "${files[@]}" | xargs -P "${JOBS:-2}" -n 4 "$tidy" -p "$build/tidy" --quiet
