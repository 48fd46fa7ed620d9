#!/usr/bin/env bash
# The speed goals of the engine work (threads, session cache, warm-up, parallel export), two builds
# measured side by side in one run on the `bench` model set: every figure a fresh process, the two
# builds alternating (and swapping who goes first every round), medians reported with the ratio
# after / before.
#
#   bench/speed_goals.sh BEFORE_BUILD AFTER_BUILD [ROUNDS]
#
# BEFORE_BUILD is a build tree of the older revision with this tree's bench/speak_probe.cpp and
# bench/speak_probe.cmake copied into its bench/ folder (the probe builds against both) and the
# targets wendra_speak_probe and wendra built. AFTER_BUILD is this tree's build (the script builds
# what it needs). Both use a session cache in a temporary $XDG_CACHE_HOME that the first round
# fills, so "cold" means a fresh process with the files in the page cache, as on a second start.
# Playback goes to a private PulseAudio null sink (scripts/audio-sink.sh). The window's idle CPU
# is taken from a real wendra-tts (offscreen) on the bench set through WENDRA_MODELS.
# Prints Markdown; takes 15–30 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${WENDRA_IN_SINK:-}" ]; then
  WENDRA_IN_SINK=1 exec scripts/audio-sink.sh "$0" "$@"
fi
before=$1
after=$2
rounds=${3:-5}
# A copy of a build tree (the programs and models/bench in their places) is measured as it is.
if [ -f "$after/build.ninja" ] || [ -f "$after/Makefile" ]; then
  cmake --build "$after" --target wendra_speak_probe wendra wendra-tts models_bench >/dev/null
fi
models="$(cd "$after" && pwd)/models/bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME="$work/cache"
results="$work/results"

sentence="The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. \
How vexingly quick daft zebras jump, while the five boxing wizards jump quickly. "
/usr/bin/python3 -c "import sys; sys.stdout.write((sys.argv[1] * 80)[:10000])" "$sentence" > "$work/text-10000"

# measure NAME COMMAND... : appends NAME, a tab and the command's last line of standard output
measure() {
  local name=$1
  shift
  printf '%s\t%s\n' "$name" "$("$@" 2>/dev/null | tail -n 1)" >> "$results"
}
# export_seconds WENDRA : wall seconds of `speak -o` of the 10,000-character text
export_seconds() {
  /usr/bin/time -f "%e" "$1" speak --models "$models" -q 8 -o "$work/out.wav" - < "$work/text-10000" 2>&1 >/dev/null |
    tail -n 1
}
export -f export_seconds
export models work

cases=(
  "engine load (s)|probe load $models"
  "first audio, cold process, short sentence (s)|probe first-audio cold 40 $models"
  "window: first Speak 20 s after start, short (s)|probe first-audio window=20 40 $models"
  "window: a second Speak, short (s)|probe first-audio warm 40 $models"
  "synthesis of 2000 characters at 8 steps: wall s per audio s|probe cpu 2000 8 $models"
  "speak -o, 10,000 characters (s)|export"
)
run_case() {  # BUILD CASE-ARGS...
  local build=$1
  shift
  if [ "$1" = probe ]; then
    shift
    "$build/bench/wendra_speak_probe" "$@"
  else
    export_seconds "$build/src/cli/wendra"
  fi
}

# Fill both caches (the older build has none; its load is the same every time).
"$after/bench/wendra_speak_probe" load "$models" >/dev/null 2>&1
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq 1 "$rounds"); do
  for entry in "${cases[@]}"; do
    label=${entry%%|*}
    read -r -a args <<< "${entry#*|}"
    if (( round % 2 )); then order=(before after); else order=(after before); fi
    for which in "${order[@]}"; do
      build=$([ "$which" = before ] && echo "$before" || echo "$after")
      measure "$which|$label" run_case "$build" "${args[@]}"
    done
  done
done

# The window at rest: CPU time of a real wendra-tts over 10 s, once it has loaded and warmed up,
# in nanoseconds from the scheduler's own accounting (clock ticks are too coarse for a few wakeups).
idle_cpu() {
  local data="$work/data-$1"
  mkdir -p "$data"
  QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$data" WENDRA_MODELS="$models" "$2" >/dev/null 2>&1 &
  local pid=$!
  sleep 30
  # Per thread, so a thread that ends in between does not take its whole past with it.
  local before after
  before=$(for t in /proc/"$pid"/task/*; do echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat")"; done 2>/dev/null | sort)
  sleep 10
  after=$(for t in /proc/"$pid"/task/*; do echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat")"; done 2>/dev/null | sort)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  join <(echo "$before") <(echo "$after") | awk '{ns += $3 - $2} END {print ns + 0}'
}
idle_ns=$(idle_cpu after "$(cd "$after" && pwd)/src/ui/wendra-tts")

echo "## Speed goals on the bench model set ($(date -u +%F), $(nproc) CPUs; load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after)"
echo
/usr/bin/python3 - "$results" "$rounds" "$idle_ns" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    key, values = line.rstrip("\n").split("\t")
    if values.strip():  # a run that failed leaves its line empty
        rows.setdefault(key, []).append(float(values.split()[0]))
med = lambda key: statistics.median(rows[key])
print(f"Medians of {sys.argv[2]} alternating rounds; every figure a fresh process.\n")
print("| Measurement | before | after | after / before |")
print("|---|---|---|---|")
labels = [k.split("|", 1)[1] for k in rows if k.startswith("before|")]
for label in labels:
    b, a = f"before|{label}", f"after|{label}"
    print(f"| {label} | {med(b):.4f} | {med(a):.4f} | **{med(a) / med(b):.3f}** |")
first = med("after|window: first Speak 20 s after start, short (s)")
second = med("after|window: a second Speak, short (s)")
print(f"\nWindow, after: first Speak over a second Speak **{first / second:.3f}**.")
idle = int(sys.argv[3]) / 1e9
print(f"\nIdle window (wendra-tts on the bench set, 30 s after start): {1000 * idle:.2f} ms of CPU in 10 s "
      f"= **{100 * idle / 10:.3f} %** of one CPU.")
PY
