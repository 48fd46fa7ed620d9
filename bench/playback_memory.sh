#!/usr/bin/env bash
# Peak memory of `wendra speak` playing a long text, against the length of the text: the maximum
# resident set size (/usr/bin/time) of a run stopped with Ctrl+C after SECONDS of playback, for
# texts of 10 kB, 1 MB and 10 MB on the demo voice. With a second binary (an earlier build of
# `wendra`), both run side by side, alternating, so the figures compare in one run. Playback goes to
# a private PulseAudio null sink (scripts/audio-sink.sh), which plays in real time. The goal is
# a peak that does not grow with the text: synthesis keeps only just ahead of what is heard.
# Usage: bench/playback_memory.sh [BUILD_DIR] [BASELINE_WENDRA] [SECONDS]   (prints Markdown)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
baseline=${2:-}
seconds=${3:-20}
cmake --build "$build" --target wendra models_demo >/dev/null

wendra="$PWD/$build/src/cli/wendra"
models="$PWD/$build/models/demo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sentence="The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. \
How vexingly quick daft zebras jump, while the five boxing wizards jump quickly.

"
sizes="10000 1000000 10000000"
for size in $sizes; do
  /usr/bin/python3 -c "import sys; sys.stdout.write((sys.argv[1] * (int(sys.argv[2]) // len(sys.argv[1]) + 1))[:int(sys.argv[2])])" \
    "$sentence" "$size" > "$work/text-$size"
done

# Peak resident set in kB of one `speak` of the text file, interrupted after $seconds s.
cat > "$work/one.sh" <<'INNER'
#!/usr/bin/env bash
/usr/bin/time -f "%M" -o "$4" "$1" speak --models "$2" - < "$3" >/dev/null 2>&1 &
sleep "$5"
pkill -INT -P $! || true
wait || true
INNER
chmod +x "$work/one.sh"
peak_kb() {
  scripts/audio-sink.sh "$work/one.sh" "$1" "$models" "$2" "$work/peak" "$seconds" >/dev/null 2>&1 || true
  tail -n 1 "$work/peak"
}

echo "## Peak memory of \`wendra speak\` playing a text for $seconds s, demo voice ($(date -u +%F))"
echo
if [ -n "$baseline" ]; then
  echo "| text | before MB | after MB |"
  echo "|---|---|---|"
else
  echo "| text | peak MB |"
  echo "|---|---|"
fi
for size in $sizes; do
  after=$(peak_kb "$wendra" "$work/text-$size")
  if [ -n "$baseline" ]; then
    before=$(peak_kb "$baseline" "$work/text-$size")
    awk -v s="$size" -v a="$after" -v b="$before" 'BEGIN {printf "| %d bytes | %.1f | %.1f |\n", s, b / 1024, a / 1024}'
  else
    awk -v s="$size" -v a="$after" 'BEGIN {printf "| %d bytes | %.1f |\n", s, a / 1024}'
  fi
done
