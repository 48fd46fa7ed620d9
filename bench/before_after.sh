#!/usr/bin/env bash
# Before/after figures for the first-sound work, two builds measured side by side in one run on the
# `bench` model set: every measurement is a fresh process of each build's wendra_speak_probe, the
# two builds alternate (and swap who goes first every round), so the machine's drift falls on both
# alike. Reports medians and the ratio after / before.
#
#   [WINDOW_SECONDS=10] bench/before_after.sh BEFORE_BUILD AFTER_BUILD [ROUNDS]
#
# BEFORE_BUILD is a build tree of the older revision with the probe added (copy bench/speak_probe.cpp
# and bench/speak_probe.cmake into its bench/ folder, add `include(${CMAKE_CURRENT_SOURCE_DIR}/speak_probe.cmake)`
# to its bench/CMakeLists.txt, build the target wendra_speak_probe). AFTER_BUILD is this tree's
# build; the script builds its probes and the bench model set. Playback goes to a private
# PulseAudio null sink (scripts/audio-sink.sh), so opening the sound device costs what it costs.
# Prints Markdown; takes about ten minutes on an idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${WENDRA_IN_SINK:-}" ]; then
  WENDRA_IN_SINK=1 exec scripts/audio-sink.sh "$0" "$@"
fi
before=$1
after=$2
rounds=${3:-5}
# How long the user of the window takes before pressing Speak: longer than a load, on a busy
# machine too.
window_seconds=${WINDOW_SECONDS:-10}
cmake --build "$after" --target wendra_speak_probe models_bench >/dev/null
models="$PWD/$after/models/bench"
probe_before="$before/bench/wendra_speak_probe"
probe_after="$after/bench/wendra_speak_probe"
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# measure NAME COMMAND... : appends NAME, a tab and the probe's last line
measure() {
  local name=$1
  shift
  printf '%s\t%s\n' "$name" "$("$@" 2>/dev/null | tail -n 1)" >> "$results"
}

cases=(
  "load|load $models"
  "first audio, cold, short sentence|first-audio cold 40 $models"
  "first audio, cold, 2000 characters|first-audio cold 2000 $models"
  "first Speak in the window ($window_seconds s after start), short|first-audio window=$window_seconds 40 $models"
  "first Speak in the window ($window_seconds s after start), 2000|first-audio window=$window_seconds 2000 $models"
  "first audio, warm (second Speak), short|first-audio warm 40 $models"
  "first audio, warm (second Speak), 2000|first-audio warm 2000 $models"
  "synthesis, 1000 characters, 8 steps|cpu 1000 8 $models"
)

for round in $(seq 1 "$rounds"); do
  for entry in "${cases[@]}"; do
    label=${entry%%|*}
    read -r -a args <<< "${entry#*|}"
    if (( round % 2 )); then
      measure "before|$label" "$probe_before" "${args[@]}"
      measure "after|$label" "$probe_after" "${args[@]}"
    else
      measure "after|$label" "$probe_after" "${args[@]}"
      measure "before|$label" "$probe_before" "${args[@]}"
    fi
  done
done

echo "## Before / after on the bench model set ($(date -u +%F), $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo
/usr/bin/python3 - "$results" "$rounds" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    key, values = line.rstrip("\n").split("\t")
    if values.strip():  # a probe that failed leaves its line empty
        rows.setdefault(key, []).append([float(v) for v in values.split()])
def med(key, column=0):
    return statistics.median(v[column] for v in rows[key])
print(f"Medians of {sys.argv[2]} alternating rounds; every figure a fresh process.\n")
print("| Measurement | before | after | after / before |")
print("|---|---|---|---|")
labels = [k.split("|", 1)[1] for k in rows if k.startswith("before|")]
for label in labels:
    b, a = f"before|{label}", f"after|{label}"
    if label.startswith("synthesis"):
        for column, what in ((0, "wall s per audio s"), (1, "CPU s per audio s")):
            print(f"| {label}: {what} | {med(b, column):.4f} | {med(a, column):.4f} | **{med(a, column) / med(b, column):.3f}** |")
        print(f"| {label}: CPU s while idle for 2 s after | {med(b, 2):.3f} | {med(a, 2):.3f} | |")
    else:
        print(f"| {label} (ms) | {1000 * med(b):.0f} | {1000 * med(a):.0f} | **{med(a) / med(b):.3f}** |")
PY
