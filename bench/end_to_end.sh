#!/usr/bin/env bash
# End-to-end benchmarks on the `bench` model set (realistic dimensions and compute), each a ratio
# of two things measured side by side in one run:
#   1. pipeline overhead: `wendra speak -o` against the minimal reference driver (same sessions,
#      same tensors, nothing around them), whole processes timed by hyperfine;
#   2. peak memory of the same two commands (/usr/bin/time -v, maximum resident set size);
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

text="The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. \
How vexingly quick daft zebras jump, while the five boxing wizards jump quickly. \
Sphinx of black quartz, judge my vow, and then read the whole paragraph aloud once more."

echo "## End to end on the bench model set ($(date -u +%F), $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p'))"
echo
echo "### Pipeline overhead and peak memory (one ${#text}-character chunk, 8 steps)"
echo
hyperfine --style none --warmup 2 --runs 10 --export-json "$work/times.json" \
  -n wendra "$wendra speak --models $models -q 8 -o $work/a.wav '$text'" \
  -n reference "$driver $models F1 8 1.05 $work/b.wav '$text'" >/dev/null
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
w, r = results["wendra"], results["reference"]
print("| command | mean s | median s | stddev s |")
print("|---|---|---|---|")
for name, x in (("wendra speak -o", w), ("reference driver", r)):
    print(f"| {name} | {x['mean']:.3f} | {x['median']:.3f} | {x['stddev']:.3f} |")
print()
print(f"Overhead ratio wendra / reference (median): **{w['median'] / r['median']:.3f}**")
PY
rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
wendra_kb=$(rss "$wendra" speak --models "$models" -q 8 -o "$work/a.wav" "$text")
driver_kb=$(rss "$driver" "$models" F1 8 1.05 "$work/b.wav" "$text")
echo
echo "Peak memory: wendra $((wendra_kb / 1024)) MB, reference $((driver_kb / 1024)) MB," \
  "ratio **$(/usr/bin/python3 -c "print(f'{$wendra_kb / $driver_kb:.3f}')")**"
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
