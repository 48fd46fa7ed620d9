#!/usr/bin/env bash
# Export benchmarks, each measured side by side in one run:
#   1. encoding cost: `wendra speak -o` of a 10,000-character text to Ogg Opus against the same
#      command to WAV, on the bench model set (realistic compute), whole processes, alternating;
#      wall time and CPU time (user + system): the export keeps every core busy, so on a machine
#      shared with other work the CPU time shows the encoder's cost more steadily than the wall;
#   2. size per minute of speech of each export format, on the demo voice (speech-like audio;
#      the bench set's random weights make noise, which no speech codec compresses as speech).
# Usage: bench/export.sh [BUILD_DIR] [ROUNDS]   (prints Markdown; takes several minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-3}
cmake --build "$build" --target wendra models_bench models_demo >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, so that a rebuild during the run cannot change the program measured.
cp "$build/src/cli/wendra" "$work/wendra"
wendra="$work/wendra"

sentence="The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. \
How vexingly quick daft zebras jump, while the five boxing wizards jump quickly. "
text10k=$(/usr/bin/python3 -c "import sys; print((sys.argv[1] * 60)[:10000])" "$sentence")
text2k=$(/usr/bin/python3 -c "import sys; print((sys.argv[1] * 13)[:2000])" "$sentence")

echo "### Export to Opus against WAV ($(date -u +%F), $(nproc) CPUs, bench set, 10,000 characters, 8 steps)"
echo
echo "Load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo
echo "| round | WAV s | Opus s | WAV CPU s | Opus CPU s |"
echo "|---|---|---|---|---|"
# "wall cpu" of one run.
wall() { /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%s %.2f", $1, $2 + $3 }'; }
for round in $(seq 1 "$rounds"); do
  # Who goes first swaps every round, so drift in the machine's speed falls on both alike.
  if [ $((round % 2)) -eq 1 ]; then
    wav_s=$(wall "$wendra" speak --models "$build/models/bench" -o "$work/a.wav" "$text10k")
    opus_s=$(wall "$wendra" speak --models "$build/models/bench" -o "$work/a.opus" "$text10k")
  else
    opus_s=$(wall "$wendra" speak --models "$build/models/bench" -o "$work/a.opus" "$text10k")
    wav_s=$(wall "$wendra" speak --models "$build/models/bench" -o "$work/a.wav" "$text10k")
  fi
  read -r wav_wall wav_cpu <<<"$wav_s"
  read -r opus_wall opus_cpu <<<"$opus_s"
  echo "| $round | $wav_wall | $opus_wall | $wav_cpu | $opus_cpu |"
  echo "$wav_wall $opus_wall $wav_cpu $opus_cpu" >> "$work/rounds"
done
echo
awk '{w += $1; o += $2; wc += $3; oc += $4} END {
  printf "Opus / WAV (means): wall **%.3f**, CPU **%.3f**\n", o / w, oc / wc }' "$work/rounds"
echo
echo "Load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo
echo "### Size per minute of speech (demo voice, 2000 characters)"
echo
echo "| format | bytes | seconds | kB per minute | kb/s |"
echo "|---|---|---|---|---|"
for suffix in wav flac opus mp3; do
  "$wendra" speak --models "$build/models/demo" -o "$work/s.$suffix" "$text2k" >/dev/null 2>&1
  bytes=$(stat -c %s "$work/s.$suffix")
  seconds=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$work/s.$suffix")
  awk -v f="$suffix" -v b="$bytes" -v s="$seconds" \
    'BEGIN { printf "| %s | %d | %.1f | %.0f | %.1f |\n", f, b, s, b / s * 60 / 1000, b * 8 / s / 1000 }'
done
