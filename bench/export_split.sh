#!/usr/bin/env bash
# How `wendra speak -o` splits the cores, measured side by side in one run on the bench model set
# (10,000 characters, 8 steps, WAV):
#   1. candidate splits (threads per chunk × chunks in flight) through wendra_export_split_probe,
#      on all the cores the process may use;
#   2. the tool of this build against another tool (BASE_WENDRA, say a copy of the build before
#      a change), whole processes in alternating rounds, on all cores and pinned to two
#      (taskset -c 0,1): wall, CPU (user + system) and peak resident memory.
# The load average before and after is printed: other work on the machine shows in the wall times
# (the CPU times are steadier). The two files are not compared: the bench set's audio depends on
# the random noise each run draws (the fixture-based tests compare splits byte for byte).
# Usage: bench/export_split.sh BASE_WENDRA [BUILD_DIR] [ROUNDS] [SPLITS]
#   SPLITS: "THREADS:CHUNKS ..." for part 1 (default: the candidates for this machine); "-" skips it
set -euo pipefail
cd "$(dirname "$0")/.."
base=$(realpath "$1")
build=${2:-build}
rounds=${3:-3}
cores=$(nproc)
splits=${4:-"4:$((cores / 4 > 0 ? cores / 4 : 1)) 2:$((cores / 2 > 0 ? cores / 2 : 1)) 1:$cores 4:$cores"}
cmake --build "$build" --target wendra wendra_export_split_probe models_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Copies, so that a rebuild during the run cannot change the programs measured.
cp "$build/src/cli/wendra" "$work/new"
cp "$base" "$work/base"
cp "$build/bench/wendra_export_split_probe" "$work/probe"
models="$build/models/bench"
sentence="The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. \
How vexingly quick daft zebras jump, while the five boxing wizards jump quickly. "
/usr/bin/python3 -c "import sys; print((sys.argv[1] * 60)[:10000])" "$sentence" >"$work/text"
# A first run of each fills the session cache, so no round pays for building it.
"$work/new" speak --models "$models" -o "$work/warm.wav" -f "$work/text" >/dev/null 2>&1 ||
  "$work/new" speak --models "$models" -o "$work/warm.wav" - <"$work/text" >/dev/null 2>&1

# "wall cpu peakMB" of one run.
measure() {
  /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%s %.2f %.0f", $1, $2 + $3, $4 / 1024 }'
}

echo "## Export split ($(date -u '+%F %H:%M'), $cores CPUs, bench set, 10,000 characters, 8 steps)"
echo
echo "Load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
if [ "$splits" != "-" ]; then
  echo
  echo "### Candidate splits (probe: the producer alone, one process per measurement)"
  echo
  echo "| round | threads × chunks | wall s | CPU s | peak MB |"
  echo "|---|---|---|---|---|"
  for round in $(seq 1 "$rounds"); do
    order=$splits
    [ $((round % 2)) -eq 0 ] && order=$(echo "$splits" | tr ' ' '\n' | tac | tr '\n' ' ')
    for split in $order; do
      threads=${split%%:*}
      chunks=${split##*:}
      line=$("$work/probe" "$threads" "$chunks" "$models" "$work/text" 2>/dev/null | tail -n 1)
      read -r wall cpu peak <<<"$line"
      echo "| $round | $threads × $chunks | $wall | $cpu | $peak |"
    done
  done
fi

for pin in all two; do
  prefix=()
  label="all cores"
  if [ "$pin" = two ]; then
    prefix=(taskset -c 0,1)
    label="pinned to two cores (taskset -c 0,1)"
  fi
  echo
  echo "### \`wendra speak -o\`, this build against the base, $label"
  echo
  echo "| round | base wall s | new wall s | base CPU s | new CPU s | base peak MB | new peak MB |"
  echo "|---|---|---|---|---|---|---|"
  : >"$work/rounds-$pin"
  for round in $(seq 1 "$rounds"); do
    # Who goes first swaps every round, so drift in the machine's speed falls on both alike.
    if [ $((round % 2)) -eq 1 ]; then
      b=$(measure "${prefix[@]}" "$work/base" speak --models "$models" -o "$work/b.wav" - <"$work/text")
      n=$(measure "${prefix[@]}" "$work/new" speak --models "$models" -o "$work/n.wav" - <"$work/text")
    else
      n=$(measure "${prefix[@]}" "$work/new" speak --models "$models" -o "$work/n.wav" - <"$work/text")
      b=$(measure "${prefix[@]}" "$work/base" speak --models "$models" -o "$work/b.wav" - <"$work/text")
    fi
    read -r bw bc bm <<<"$b"
    read -r nw nc nm <<<"$n"
    echo "| $round | $bw | $nw | $bc | $nc | $bm | $nm |"
    echo "$bw $nw $bc $nc" >>"$work/rounds-$pin"
  done
  echo
  awk '{bw += $1; nw += $2; bc += $3; nc += $4} END {
    printf "new / base (means): wall **%.3f**, CPU **%.3f**\n", nw / bw, nc / bc }' "$work/rounds-$pin"
done
echo
echo "Load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
