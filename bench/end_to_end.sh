#!/usr/bin/env bash
# End-to-end benchmarks on the `bench` model set (realistic dimensions and compute), each a ratio
# of two things measured side by side in one run:
#   1. pipeline overhead: `wendra speak -o` against the minimal reference driver (same sessions,
#      same tensors, nothing around them), whole processes, alternating runs;
#   2. peak memory of the same two commands (maximum resident set size from /usr/bin/time);
#   3. real-time factor at 4 and 8 steps and time to first audio, cold and warm (Google Benchmark
#      functions in wendra_bench, pointed at the bench set);
#   4. download throughput of `wendra download` against curl fetching the same 16 files from the
#      local model host (nginx on 127.0.0.1) serving the demo set.
# Usage: bench/end_to_end.sh [BUILD_DIR]   (prints Markdown; takes a few minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target wendra wendra_bench wendra_reference_driver models_bench models_demo >/dev/null

wendra="$PWD/$build/src/cli/wendra"
driver="$PWD/$build/bench/wendra_reference_driver"
models="$PWD/$build/models/bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sentence="The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. \
How vexingly quick daft zebras jump, while the five boxing wizards jump quickly. "
text=$(/usr/bin/python3 -c "import sys; print((sys.argv[1] * 13)[:2000])" "$sentence")
rounds=5

echo "## End to end on the bench model set ($(date -u +%F), $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p'))"
echo
echo "### Pipeline overhead and peak memory (2000 characters, 7 chunks, 8 steps, $rounds interleaved rounds)"
echo
# The two commands alternate, so drift in the machine's speed falls on both alike.
wall() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1; }
echo "| round | wendra s | reference s |"
echo "|---|---|---|"
for round in $(seq 1 "$rounds"); do
  read -r w_s w_kb < <(wall "$wendra" speak --models "$models" -q 8 -o "$work/a.wav" "$text")
  read -r r_s r_kb < <(wall "$driver" "$models" F1 8 1.05 "$work/b.wav" "$text")
  echo "| $round | $w_s | $r_s |"
  echo "$w_s $r_s $w_kb $r_kb" >> "$work/rounds"
done
echo
awk '{w += $1; r += $2; wk = ($3 > wk ? $3 : wk); rk = ($4 > rk ? $4 : rk)} END {
  printf "Overhead ratio wendra / reference (means): **%.3f**\n\n", w / r
  printf "Peak memory: wendra %d MB, reference %d MB, ratio **%.3f**\n", wk / 1024, rk / 1024, wk / rk
}' "$work/rounds"
echo
echo "### Real-time factor and time to first audio"
echo
echo '```'
WENDRA_BENCH_MODELS="$models" "$build/bench/wendra_bench" \
  --benchmark_filter='RealTimeFactor|TimeToFirstAudio|FirstChunkSynthesis' 2>/dev/null | grep -E '^(BM_|Benchmark|-)' || true
echo '```'
echo
echo "### Download throughput over the local model host (401 MB, 16 files)"
echo
download_all_with_curl() {
  for path in $("$wendra" check 2>/dev/null | awk 'NF > 1 && $1 !~ /:$/ {print $1}'); do
    curl -s -o "$work/curl-file" "${WENDRA_MODEL_BASE_URL}$path"
  done
}
export -f download_all_with_curl
export wendra work
host_run() {
  rm -rf "$work/data"
  XDG_DATA_HOME="$work/data" scripts/model-host.sh "$build/models/demo" bash -c '
    start=$(date +%s.%N); "$wendra" download >/dev/null 2>&1; mid=$(date +%s.%N)
    download_all_with_curl; end=$(date +%s.%N)
    echo "$(echo "$mid - $start" | bc -l) $(echo "$end - $mid" | bc -l)"'
}
echo "| run | wendra download s | curl s | ratio |"
echo "|---|---|---|---|"
for run in 1 2 3; do
  read -r ours theirs < <(host_run)
  printf '| %d | %.2f | %.2f | %.3f |\n' "$run" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
done
