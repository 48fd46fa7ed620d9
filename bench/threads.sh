#!/usr/bin/env bash
# Threads per model run (1, 2, 4, 8) and thread spinning on or off, on the bench model set: each
# setting a fresh process of wendra_threads_probe synthesizing the same text, the settings in
# alternation (the order rotates every round) so the machine's drift falls on all alike.
# Reports medians of wall and CPU seconds per second of audio, and the CPU used in the 2 s after
# the last run (the idle pool).
#
#   bench/threads.sh [BUILD_DIR] [ROUNDS] [CHARACTERS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-3}
characters=${3:-1000}
cmake --build "$build" --target wendra_threads_probe models_bench >/dev/null
models="$PWD/$build/models/bench"
probe="$build/bench/wendra_threads_probe"
results=$(mktemp)
trap 'rm -f "$results"' EXIT

settings=("1 on" "2 on" "4 on" "8 on" "2 off" "4 off" "8 off")
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq 1 "$rounds"); do
  for i in "${!settings[@]}"; do
    setting=${settings[$(( (i + round) % ${#settings[@]} ))]}
    read -r threads spin <<< "$setting"
    printf '%s\t%s\n' "$setting" "$("$probe" "$threads" "$spin" "$characters" 8 "$models" 2>/dev/null | tail -n 1)" >> "$results"
  done
done
echo "Threads and spinning, $characters characters at 8 steps, medians of $rounds rounds ($(date -u +%F), $(nproc) CPUs,"
echo "load average $load_before before and $(cut -d' ' -f1-3 /proc/loadavg) after)"
echo
/usr/bin/python3 - "$results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    key, values = line.rstrip("\n").split("\t")
    if values.strip():
        rows.setdefault(key, []).append([float(v) for v in values.split()])
med = lambda key, column: statistics.median(v[column] for v in rows[key])
base = "1 on"
print("| threads | spinning | wall s / audio s | CPU s / audio s | wall vs 1 thread | CPU vs 1 thread | idle CPU s in 2 s |")
print("|---|---|---|---|---|---|---|")
for key in rows:
    threads, spin = key.split()
    print(f"| {threads} | {spin} | {med(key, 0):.4f} | {med(key, 1):.4f} | {med(key, 0) / med(base, 0):.3f} | "
          f"{med(key, 1) / med(base, 1):.3f} | {med(key, 2):.3f} |")
PY
