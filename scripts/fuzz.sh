#!/usr/bin/env bash
# Builds the fuzzers with clang 19 into build-fuzz/ and runs each for SECONDS (default 60).
#   bash scripts/fuzz.sh [SECONDS [FUZZER [FUZZER ARGUMENTS...]]]
#   bash scripts/fuzz.sh total=SECONDS [GROUP [FUZZER ARGUMENTS...]]
# FUZZER picks one of them or a group: "documents" (md_parser_fuzz, md_render_fuzz, vexa_fuzz,
# typst_markup_fuzz), "inputs" (yaml_fuzz, json_fuzz, url_fuzz, csv_fuzz, toml_fuzz, http_head_fuzz,
# image_fuzz, archive_fuzz, glob_fuzz, css_fuzz, date_fuzz, find_fuzz, post_fuzz, completion_fuzz,
# link_dest_fuzz, http_response_fuzz, grammar_fuzz, lfs_fuzz, config_fuzz, crawl_links_fuzz,
# site_path_fuzz, lfs_batch_fuzz, conflict_fuzz, api_path_fuzz, dist_path_fuzz, page_path_fuzz) or
# "all", the default; a group runs as many side by side as there are processors, each printing its
# output when it ends.
# total=SECONDS bounds the whole run instead: the processors' time over it is shared out among the
# fuzzers chosen, a document fuzzer taking three shares and any other one share, and no fuzzer runs
# longer than 10 seconds a share; so the run takes about SECONDS however many fuzzers there are and
# however few processors, and on a machine with processors to spare each fuzzer gets its full time.
# The further arguments go to the fuzzer (e.g. -jobs=4). A fuzzer keeps its corpus in
# build-fuzz/runs/FUZZER/corpus between runs and writes a finding to build-fuzz/runs/FUZZER/artifacts/;
# replay it with build-fuzz/FUZZER FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
total=
if [[ $seconds == total=* ]]; then total=${seconds#total=}; fi
only=${2:-all}
shift $(($# > 2 ? 2 : $#))
build=build-fuzz
# The compiler cache is shared by every checkout, as scripts/build.sh says.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-19
fi
cmake --build "$build" --parallel "$(nproc)"
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-19/bin/llvm-symbolizer}

# Seed makers: each fills the folder it is given.
md_parser_seeds() { "$build/md-fuzz-seeds" "$1" ../shared/testdata/markdown/*.txt; }
# split_seeds FILE DIR: the texts of FILE between lines holding only ----, one file each.
split_seeds() {
  awk -v dir="$2" 'BEGIN { RS = "\n----\n" } NR > 1 { f = dir "/" NR; printf "%s", $0 > f; close(f) }' "$1"
}
vexa_seeds() { split_seeds fuzz/vexa.seeds "$1"; }
typst_markup_seeds() { split_seeds fuzz/typst.seeds "$1"; }
yaml_seeds() { split_seeds fuzz/yaml.seeds "$1"; }
json_seeds() { split_seeds fuzz/json.seeds "$1"; }
url_seeds() { split_seeds fuzz/url.seeds "$1"; }
csv_seeds() { split_seeds fuzz/csv.seeds "$1"; }
toml_seeds() { split_seeds fuzz/toml.seeds "$1"; }
http_head_seeds() { split_seeds fuzz/http_head.seeds "$1"; }
# The generated seeds and the files the fuzzer once found a fault with.
image_seeds() { "$build/image-fuzz-seeds" "$1" && cp fuzz/image_found/* "$1"; }
archive_seeds() { "$build/archive-fuzz-seeds" "$1"; }
glob_seeds() { split_seeds fuzz/glob.seeds "$1"; }
css_seeds() { split_seeds fuzz/css.seeds "$1"; }
date_seeds() { split_seeds fuzz/date.seeds "$1"; }
find_seeds() { split_seeds fuzz/find.seeds "$1"; }
post_seeds() { split_seeds fuzz/post.seeds "$1"; }
completion_seeds() { split_seeds fuzz/completion.seeds "$1"; }
link_dest_seeds() { split_seeds fuzz/link_dest.seeds "$1"; }
http_response_seeds() { split_seeds fuzz/http_response.seeds "$1"; }
grammar_seeds() { split_seeds fuzz/grammar.seeds "$1"; }
lfs_seeds() { split_seeds fuzz/lfs.seeds "$1"; }
config_seeds() { split_seeds fuzz/config.seeds "$1"; }
crawl_links_seeds() { split_seeds fuzz/crawl_links.seeds "$1"; }
site_path_seeds() { split_seeds fuzz/site_path.seeds "$1"; }
lfs_batch_seeds() { split_seeds fuzz/lfs_batch.seeds "$1"; }
api_path_seeds() { split_seeds fuzz/api_path.seeds "$1"; }
dist_path_seeds() { split_seeds fuzz/dist_path.seeds "$1"; }
page_path_seeds() { split_seeds fuzz/page_path.seeds "$1"; }
# The texts of conflict entries, with \0 made the NUL byte that ends a part.
conflict_seeds() {
  split_seeds fuzz/conflict.seeds "$1"
  perl -pi -e 's/\\0/\0/g' "$1"/*
}

# Fuzzers started and not yet waited for, oldest first, and whether one of them failed.
running_pids=()
running_names=()
failed=0
at_once=$(nproc)

# Waits for the oldest running fuzzer and prints its output.
finish_oldest() {
  local pid=${running_pids[0]} name=${running_names[0]}
  running_pids=("${running_pids[@]:1}")
  running_names=("${running_names[@]:1}")
  wait "$pid" || failed=1
  cat "$build/runs/$name/output.log"
}

# The fuzzers chosen, in order: each one's run line (its arguments, quoted) and its shares of a total.
queued=()
queued_shares=()
share_count=0

# run GROUP FUZZER DICTIONARY MAX_LEN SEED_MAKER [FUZZER ARGUMENTS...]: queues the fuzzer when it is
# chosen; `start_queued` runs them.
run() {
  local group=$1 name=$2
  if [ "$only" != all ] && [ "$only" != "$group" ] && [ "$only" != "$name" ]; then return; fi
  local shares=1
  if [ "$group" = documents ]; then shares=3; fi
  queued+=("$(printf '%q ' "$@")")
  queued_shares+=("$shares")
  share_count=$((share_count + shares))
}

# start GROUP FUZZER DICTIONARY MAX_LEN SEED_MAKER TIME [FUZZER ARGUMENTS...]: fresh seeds, then the
# fuzzer for TIME seconds over its corpus and the seeds (with the dictionary unless it is -); beside
# the others when a group runs.
start() {
  local group=$1 name=$2 dict=$3 max_len=$4 seeds=$5 time=$6
  shift 6
  local dir=$build/runs/$name
  rm -rf "$dir/seeds"
  mkdir -p "$dir/seeds" "$dir/corpus" "$dir/artifacts"
  "$seeds" "$dir/seeds"
  # Run inside the run folder: with -jobs the fuzzer writes its logs to the working folder.
  local command=("../../$name" -max_total_time="$time" -max_len="$max_len" -timeout=10)
  if [ "$dict" != - ]; then command+=(-dict="../../../fuzz/$dict"); fi
  command+=(-artifact_prefix=artifacts/ -print_final_stats=1 "$@" corpus seeds)
  if [ "$only" = "$name" ]; then
    (cd "$dir" && "${command[@]}")
    return
  fi
  while ((${#running_pids[@]} >= at_once)); do finish_oldest; done
  (cd "$dir" && "${command[@]}") > "$dir/output.log" 2>&1 &
  running_pids+=($!)
  running_names+=("$name")
}

# Starts the queued fuzzers, each for SECONDS or for its part of the total.
start_queued() {
  local slots=$at_once
  if ((slots > ${#queued[@]})); then slots=${#queued[@]}; fi
  local i
  for i in "${!queued[@]}"; do
    local time=$seconds
    if [ -n "$total" ]; then
      local shares=${queued_shares[$i]}
      time=$((total * slots * shares / share_count))
      if ((time > 10 * shares)); then time=$((10 * shares)); fi
      if ((time < 1)); then time=1; fi
    fi
    eval "local line=(${queued[$i]})"
    start "${line[@]:0:5}" "$time" "${line[@]:5}"
  done
}

run documents md_parser_fuzz markdown.dict 65538 md_parser_seeds "$@"
run documents md_render_fuzz markdown.dict 65538 md_parser_seeds "$@"
run documents vexa_fuzz vexa.dict 4096 vexa_seeds "$@"
run documents typst_markup_fuzz typst.dict 65538 typst_markup_seeds "$@"
run inputs yaml_fuzz yaml.dict 16384 yaml_seeds "$@"
run inputs json_fuzz json.dict 16384 json_seeds "$@"
run inputs url_fuzz url.dict 4096 url_seeds "$@"
run inputs csv_fuzz csv.dict 16384 csv_seeds "$@"
run inputs toml_fuzz toml.dict 16384 toml_seeds "$@"
run inputs http_head_fuzz http_head.dict 16384 http_head_seeds "$@"
run inputs image_fuzz - 65536 image_seeds "$@"
run inputs archive_fuzz - 65536 archive_seeds "$@"
run inputs glob_fuzz - 4096 glob_seeds "$@"
run inputs css_fuzz - 8192 css_seeds "$@"
run inputs date_fuzz - 512 date_seeds "$@"
run inputs find_fuzz - 16384 find_seeds "$@"
run inputs post_fuzz - 16384 post_seeds "$@"
run inputs completion_fuzz - 8192 completion_seeds "$@"
run inputs link_dest_fuzz - 16384 link_dest_seeds "$@"
run inputs http_response_fuzz http_head.dict 16384 http_response_seeds "$@"
run inputs grammar_fuzz - 16384 grammar_seeds "$@"
run inputs lfs_fuzz - 4096 lfs_seeds "$@"
run inputs config_fuzz - 16384 config_seeds "$@"
run inputs crawl_links_fuzz - 32768 crawl_links_seeds "$@"
run inputs site_path_fuzz - 2048 site_path_seeds "$@"
run inputs lfs_batch_fuzz json.dict 16384 lfs_batch_seeds "$@"
run inputs conflict_fuzz - 16384 conflict_seeds "$@"
run inputs api_path_fuzz - 2048 api_path_seeds "$@"
run inputs dist_path_fuzz - 2048 dist_path_seeds "$@"
run inputs page_path_fuzz - 2048 page_path_seeds "$@"
start_queued
while ((${#running_pids[@]})); do finish_oldest; done
exit "$failed"
