#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the tree's sources, or over the files given, with the
# compile commands of a tree configured in BUILD_DIR/tidy (BUILD_DIR default build/). Prints the
# findings; exits non-zero when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
tidy=${CLANG_TIDY:-clang-tidy-19}
# The build compiles test files in batches; clang-tidy needs each file's own command, so a tree
# configured without batches gives the commands (configured only, not built).
cmake -S . -B "$build/tidy/tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_UNITY=OFF > /dev/null
# clang does not know GCC's code-generation tuning flags.
sed -E 's/ -mmemset-strategy=[^ "]*//g' "$build/tidy/tree/compile_commands.json" > "$build/tidy/compile_commands.json"
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'be/*.cpp' 'vnkn-serve/*.cpp')
fi
printf '%s\n' "${files[@]}" | xargs -P "${JOBS:-2}" -n 4 "$tidy" -p "$build/tidy" --quiet
