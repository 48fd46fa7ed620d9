#!/usr/bin/env bash
# Usage: scripts/speak-demo.sh WENDRA TEXT FALLBACK.wav
# Speaks TEXT with the installed models: through the default output device when there is one,
# otherwise (the tool's exit status 3: no sound output) into FALLBACK.wav, whose path is printed.
set -uo pipefail
wendra=$1 text=$2 fallback=$3
no_sound_output=3

errors=$(mktemp) || exit 1
trap 'rm -f "$errors"' EXIT
"$wendra" speak "$text" 2>"$errors"
status=$?
if [ "$status" -eq "$no_sound_output" ]; then
  echo "No sound output here; writing the speech to a file instead."
  "$wendra" speak -o "$fallback" "$text" || exit 1
  echo "Wrote $fallback"
  exit 0
fi
cat "$errors" >&2
exit "$status"
