#!/usr/bin/env bash
# Peak memory of `wendra speak -o` at 1k, 10k and 50k characters on the fixture model set: the
# maximum resident set size from /usr/bin/time, median of the rounds. With a second binary (an
# earlier build of `wendra`), both run side by side, alternating, so the figures compare in one
# run. The output should not grow with the text: each piece goes to the file as it is made.
# Usage: bench/speak_memory.sh [BUILD_DIR] [BASELINE_WENDRA]   (prints Markdown; about a minute)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
baseline=${2:-}
cmake --build "$build" --target wendra models_fixture >/dev/null

wendra="$PWD/$build/src/cli/wendra"
models="$PWD/$build/models/fixture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rounds=3

sentence="The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. \
How vexingly quick daft zebras jump, while the five boxing wizards jump quickly. "
for size in 1000 10000 50000; do
  /usr/bin/python3 -c "import sys; sys.stdout.write((sys.argv[1] * (int(sys.argv[2]) // len(sys.argv[1]) + 1))[:int(sys.argv[2])])" \
    "$sentence" "$size" > "$work/text-$size"
done

# Peak resident set in kB of one `speak -o` of the text file.
peak_kb() {
  /usr/bin/time -f "%M" "$1" speak --models "$models" -q 8 -o "$work/out.wav" - < "$2" 2>&1 >/dev/null | tail -n 1
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "## Peak memory of \`wendra speak -o\` on the fixture model set ($(date -u +%F), $rounds rounds, medians)"
echo
if [ -n "$baseline" ]; then
  echo "| characters | before MB | after MB | after / before |"
  echo "|---|---|---|---|"
else
  echo "| characters | peak MB |"
  echo "|---|---|"
fi
for size in 1000 10000 50000; do
  : > "$work/after-$size"; : > "$work/before-$size"
  for _ in $(seq 1 "$rounds"); do
    peak_kb "$wendra" "$work/text-$size" >> "$work/after-$size"
    [ -n "$baseline" ] && peak_kb "$baseline" "$work/text-$size" >> "$work/before-$size"
  done
  after=$(median < "$work/after-$size")
  echo "$after" > "$work/median-after-$size"
  if [ -n "$baseline" ]; then
    before=$(median < "$work/before-$size")
    echo "$before" > "$work/median-before-$size"
    awk -v s="$size" -v a="$after" -v b="$before" 'BEGIN {printf "| %d | %.1f | %.1f | %.3f |\n", s, b / 1024, a / 1024, a / b}'
  else
    awk -v s="$size" -v a="$after" 'BEGIN {printf "| %d | %.1f |\n", s, a / 1024}'
  fi
done
echo
awk -v a1="$(cat "$work/median-after-1000")" -v a50="$(cat "$work/median-after-50000")" \
  'BEGIN {printf "50k / 1k characters: after **%.3f**", a50 / a1}'
if [ -n "$baseline" ]; then
  awk -v b1="$(cat "$work/median-before-1000")" -v b50="$(cat "$work/median-before-50000")" \
    'BEGIN {printf ", before %.3f", b50 / b1}'
fi
echo
