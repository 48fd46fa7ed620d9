#!/usr/bin/env bash
# Usage: scripts/speak-demo.sh WENDRA TEXT FALLBACK.wav
# Speaks TEXT with the installed models: through the default output device when there is one,
# otherwise into FALLBACK.wav, whose path is printed.
set -uo pipefail
wendra=$1 text=$2 fallback=$3
errors=$(mktemp) || exit 1
trap 'rm -f "$errors"' EXIT

if "$wendra" speak "$text" 2>"$errors"; then
  exit 0
fi
# The speak failure report names the audio output's error domain on its second line.
if sed -n 2p "$errors" | grep -q '^PortAudio '; then
  echo "No audio output device here; writing the speech to a file instead."
  "$wendra" speak -o "$fallback" "$text" || exit 1
  echo "Wrote $fallback"
  exit 0
fi
cat "$errors" >&2
exit 1
