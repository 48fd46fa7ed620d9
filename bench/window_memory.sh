#!/usr/bin/env bash
# Memory of the window (wendra-tts) speaking a long text, against the length of the text: for texts
# of 10 kB, 1 MB and 10 MB on the demo voice, the resident set of the idle window, its peak
# (VmHWM) after SECONDS of speech, and what it keeps SECONDS/2 after Stop. The text reaches the
# window the way a user's would: on the clipboard (xclip on a private Xvfb display), spoken by
# `wendra-tts --speak-clipboard` and stopped by `wendra-tts --stop` through the running instance.
# Each size runs in a fresh data folder, on a private session bus, playing to a private PulseAudio
# null sink (scripts/audio-sink.sh), which plays in real time. The goal is figures that do not grow
# with the text: synthesis keeps only just ahead of what is heard, and the job's kept audio is
# bounded (30 minutes of speech at most).
# Usage: bench/window_memory.sh [BUILD_DIR] [SECONDS]   (prints Markdown)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
for tool in Xvfb xclip dbus-run-session gdbus; do
  command -v "$tool" >/dev/null || { echo "window_memory: $tool is not installed" >&2; exit 1; }
done
cmake --build "$build" --target wendra-tts models_demo >/dev/null

app="$PWD/$build/src/ui/wendra-tts"
models="$PWD/$build/models/demo"
work=$(mktemp -d)

display=""
for n in $(seq 140 180); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "window_memory: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display

sentence="The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. \
How vexingly quick daft zebras jump, while the five boxing wizards jump quickly.

"
sizes="10000 1000000 10000000"
for size in $sizes; do
  /usr/bin/python3 -c "import sys; sys.stdout.write((sys.argv[1] * (int(sys.argv[2]) // len(sys.argv[1]) + 1))[:int(sys.argv[2])])" \
    "$sentence" "$size" > "$work/text-$size"
done

# One run, inside the sound server and the session bus: prints "idle peak after-stop" in kB.
cat > "$work/one.sh" <<'INNER'
#!/usr/bin/env bash
set -u
app=$1 models=$2 text=$3 seconds=$4 data=$5
kb() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }
call() {
  gdbus call --session --dest org.wendra_tts.WendraTTS --object-path /org/wendra_tts/WendraTTS --method "$@"
}
WENDRA_MODELS=$models XDG_DATA_HOME=$data "$app" >/dev/null 2>&1 &
window=$!
for _ in $(seq 300); do
  call org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 1
idle=$(kb $window VmRSS)
xclip -quiet -selection clipboard -i < "$text" >/dev/null 2>&1 &
clip=$!
sleep 0.5
WENDRA_MODELS=$models XDG_DATA_HOME=$data "$app" --speak-clipboard >/dev/null 2>&1
for _ in $(seq 600); do
  call org.freedesktop.DBus.Properties.Get org.wendra_tts.WendraTTS Speaking 2>/dev/null | grep -q true && break
  sleep 0.1
done
sleep "$seconds"
peak=$(kb $window VmHWM)
WENDRA_MODELS=$models XDG_DATA_HOME=$data "$app" --stop >/dev/null 2>&1
sleep "$((seconds / 2))"
after=$(kb $window VmRSS)
kill $clip 2>/dev/null
kill -TERM $window
wait $window 2>/dev/null
echo "$idle $peak $after"
INNER
chmod +x "$work/one.sh"

echo "## Memory of the window speaking a text for $seconds s, demo voice ($(date -u +%F))"
echo
echo "| text | idle MB | peak while speaking MB | $((seconds / 2)) s after Stop MB |"
echo "|---|---|---|---|"
for size in $sizes; do
  mkdir -p "$work/data-$size"
  read -r idle peak after < <(scripts/audio-sink.sh dbus-run-session -- "$work/one.sh" "$app" "$models" \
    "$work/text-$size" "$seconds" "$work/data-$size" 2>/dev/null | tail -n 1)
  awk -v s="$size" -v i="$idle" -v p="$peak" -v a="$after" \
    'BEGIN {printf "| %d bytes | %.1f | %.1f | %.1f |\n", s, i / 1024, p / 1024, a / 1024}'
done
