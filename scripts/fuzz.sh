#!/usr/bin/env bash
# Usage: scripts/fuzz.sh FUZZ_BUILD_DIR SECONDS [TARGET...]
#
# Runs each libFuzzer target of FUZZ_BUILD_DIR (built by `make fuzz`) for SECONDS, at most
# FUZZ_PARALLEL (default 4) at a time. The checked-in seeds in tests/fuzz/corpus/<target> are read
# but never written: what a run learns goes to FUZZ_BUILD_DIR/corpus/<target>, crashes and other
# findings to FUZZ_BUILD_DIR/findings/<target>/, and each run's output to
# FUZZ_BUILD_DIR/logs/<target>.log. A summary line per target follows at the end (executions, the
# coverage reached, findings); the exit status is 1 when any target found something.
set -uo pipefail

if [ "$#" -lt 2 ]; then
  echo "usage: $0 FUZZ_BUILD_DIR SECONDS [TARGET...]" >&2
  exit 2
fi
build_dir=$1
seconds=$2
shift 2
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
seeds_root="$source_dir/tests/fuzz/corpus"
parallel=${FUZZ_PARALLEL:-4}

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for dir in "$seeds_root"/*/; do targets+=("$(basename "$dir")"); done
fi

run_one() {
  local target=$1
  local binary="$build_dir/tests/fuzz/fuzz_$target"
  if [ ! -x "$binary" ]; then
    echo "$target: no fuzz binary at $binary" >&2
    return 1
  fi
  mkdir -p "$build_dir/corpus/$target" "$build_dir/findings/$target" "$build_dir/logs"
  "$binary" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="$build_dir/findings/$target/" \
    "$build_dir/corpus/$target" "$seeds_root/$target" >"$build_dir/logs/$target.log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  echo "fuzzing $target for ${seconds}s"
  run_one "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

status=0
for target in "${targets[@]}"; do
  log="$build_dir/logs/$target.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  corpus=$(ls "$build_dir/corpus/$target" | wc -l)
  findings=$(ls "$build_dir/findings/$target" | wc -l)
  echo "$target: ${runs:-?} executions, ${coverage:-no coverage line}, corpus $corpus, findings $findings"
  [ "$findings" -eq 0 ] || status=1
done
exit $status
