#!/usr/bin/env bash
# Before/after figures for a long history: the UI thread's time to start (read the file), to open
# the History sheet, and for one change of the list, two builds measured side by side in one run.
# Every measurement is a fresh process of each build's wendra_history_probe; the builds alternate
# and swap who goes first every round. Prints Markdown with medians and after / before.
#
#   bench/history_sheet.sh BEFORE_BUILD AFTER_BUILD [ROUNDS]
#
# BEFORE_BUILD is a build tree of the older revision with the probe added (copy
# bench/history_probe.cpp and bench/history_probe.cmake into its bench/ folder, add
# `include(${CMAKE_CURRENT_SOURCE_DIR}/history_probe.cmake)` to its bench/CMakeLists.txt, build the
# target wendra_history_probe). AFTER_BUILD is this tree's build; the script builds its probe.
set -euo pipefail
cd "$(dirname "$0")/.."
before=$1
after=$2
rounds=${3:-3}
cmake --build "$after" --target wendra_history_probe >/dev/null
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# Cases: entries and bytes per entry. 15 of 1 MiB is the most an older version's file can hold
# within the history file's size limit; 50 of 100 kB is the most this version writes.
cases=("15 1048576" "50 100000" "50 2000")
for round in $(seq 1 "$rounds"); do
  for entry in "${cases[@]}"; do
    read -r n bytes <<< "$entry"
    order=(before after)
    (( round % 2 )) || order=(after before)
    for which in "${order[@]}"; do
      build=$before
      [ "$which" = after ] && build=$after
      printf '%s\t%s\t%s\t%s\n' "$which" "$n" "$bytes" "$("$build/bench/wendra_history_probe" "$n" "$bytes" 3 2>/dev/null | tail -n 1)" >> "$results"
    done
  done
done

/usr/bin/python3 - "$results" <<'PY'
import sys, statistics, collections
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    which, n, size, figures = line.rstrip("\n").split("\t")
    values = figures.split()
    for name, value in zip(values[0::2], values[1::2]):
        rows[(n, size, name, which)].append(float(value))
print("| History | UI thread | before (ms) | after (ms) | after / before |")
print("|---|---|---|---|---|")
seen = []
for (n, size, name, _) in rows:
    if (n, size, name) not in seen: seen.append((n, size, name))
for n, size, name in seen:
    b = statistics.median(rows[(n, size, name, "before")])
    a = statistics.median(rows[(n, size, name, "after")])
    print(f"| {n} × {int(size):,} bytes | {name} | {b:.1f} | {a:.1f} | {a / b:.3f} |")
PY
