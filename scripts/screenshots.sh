#!/usr/bin/env bash
# Usage: scripts/screenshots.sh [BUILD_DIR]
#
# Renders the window's screens, in a light and a dark palette, into BUILD_DIR/screenshots
# (build/screenshots by default): the app runs on a private Xvfb display at 1280 × 800 and the
# tour program (tests/ui/screenshot_tour.cpp) takes it through each screen.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tour="$build/tests/wendra_screenshot_tour"
out="$build/screenshots"

cmake --build "$build" --target wendra_screenshot_tour >/dev/null
command -v Xvfb >/dev/null || { echo "screenshots: Xvfb is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }

# A display number nobody uses.
display=""
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "screenshots: no free X display" >&2; exit 1; }

runtime=$(mktemp -d "${TMPDIR:-/tmp}/wendra-shots.XXXXXX")
chmod 700 "$runtime"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

# A tray on the display, so the tray item and its menu can be shown.
tray=""
if command -v trayer >/dev/null; then
  DISPLAY=$display trayer --edge top --align right --widthtype request --height 28 --transparent false \
    --tint 0x303030 --SetDockType true >/dev/null 2>&1 &
  tray=$!
  trap 'kill $tray $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$runtime"' EXIT
  sleep 0.5
fi

mkdir -p "$out"
for theme in "" --dark; do
  DISPLAY=$display XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb "$tour" "$out" $theme
done
