#!/usr/bin/env bash
# Usage: install_test.sh BUILD_DIR
#
# Installs the build into a temporary prefix, checks the desktop entry, the AppStream metadata,
# the D-Bus files and the manual pages with their validators, then moves the installed tree
# elsewhere and runs both programs and the speech-dispatcher module from there: they must find
# everything they need (ONNX Runtime included) relative to themselves.
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/wendra-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
app_id=org.wendra_tts.WendraTTS
for file in bin/wendra-tts bin/wendra share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
            share/icons/hicolor/scalable/apps/$app_id.svg share/dbus-1/services/$app_id.service \
            share/dbus-1/interfaces/$app_id.xml share/man/man1/wendra.1 share/man/man1/wendra-tts.1 \
            share/bash-completion/completions/wendra; do
  [ -e "$work/prefix/$file" ] || fail "not installed: $file"
done

# The speech-dispatcher module and its configuration, where 0.11 looks for them under this prefix.
for file in libexec/speech-dispatcher-modules/sd_wendra etc/speech-dispatcher/modules/wendra.conf; do
  [ -e "$work/prefix/$file" ] || fail "not installed: $file"
done

desktop-file-validate "$work/prefix/share/applications/$app_id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$work/prefix/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log" >&2; fail "AppStream metadata"; }
desktop=$work/prefix/share/applications/$app_id.desktop
# One main category, so menus list the app once; files and actions for launchers and file managers.
grep -q '^Categories=Utility;Accessibility;$' "$desktop" || fail "desktop entry categories"
grep -q '^MimeType=text/plain;.*application/pdf;application/epub+zip;$' "$desktop" && grep -q '^Exec=wendra-tts %F$' "$desktop" \
  || fail "desktop entry files"
grep -q '^Actions=speak-selection;speak-clipboard;$' "$desktop" || fail "desktop entry actions"
# Launchers start the app over D-Bus (tests/ui/instance_service_test.cpp runs that activation);
# the bus starts the program this installation put in bin/.
grep -q '^DBusActivatable=true$' "$desktop" || fail "desktop entry activation"
grep -qx "Exec=$work/prefix/bin/wendra-tts --gapplication-service" "$work/prefix/share/dbus-1/services/$app_id.service" \
  || fail "D-Bus service file"
grep -qx "Name=$app_id" "$work/prefix/share/dbus-1/services/$app_id.service" || fail "D-Bus service name"
xmllint --noout --nonet "$work/prefix/share/dbus-1/interfaces/$app_id.xml" || fail "D-Bus interface description"
# The manual pages render without a warning from either formatter, nor from man itself.
for page in "$work/prefix"/share/man/man1/*.1; do
  lint=$(mandoc -T lint -W warning "$page" 2>&1; groff -ww -z -man "$page" 2>&1; MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  [ -z "$lint" ] || { echo "$lint" >&2; fail "manual page $(basename "$page")"; }
done
bash -n "$work/prefix/share/bash-completion/completions/wendra" || fail "bash completion"

# Another place, as on another machine: nothing may point back into the build or the cache.
mv "$work/prefix" "$work/elsewhere"
for program in bin/wendra bin/wendra-tts libexec/speech-dispatcher-modules/sd_wendra; do
  if LD_LIBRARY_PATH= ldd "$work/elsewhere/$program" | grep -q 'not found'; then
    LD_LIBRARY_PATH= ldd "$work/elsewhere/$program" >&2
    fail "$program has unresolved libraries"
  fi
  # The system's ONNX Runtime where there is one, otherwise the copy installed beside the programs.
  ort=$(LD_LIBRARY_PATH= ldd "$work/elsewhere/$program" | awk '/libonnxruntime/ {print $3}')
  case "$ort" in
    "$work/elsewhere/"* | /usr/* | /lib/*) ;;
    *) fail "$program takes ONNX Runtime from outside the installed tree and the system: $ort" ;;
  esac
done
LD_LIBRARY_PATH= "$work/elsewhere/bin/wendra" voices | grep -q '^F1	Female 1$' || fail "installed wendra does not run"
LD_LIBRARY_PATH= "$work/elsewhere/bin/wendra-tts" --version | grep -q '^wendra-tts ' || fail "installed wendra-tts does not run"
printf 'LIST VOICES\nQUIT\n' | LD_LIBRARY_PATH= "$work/elsewhere/libexec/speech-dispatcher-modules/sd_wendra" \
    "$work/elsewhere/etc/speech-dispatcher/modules/wendra.conf" 2>/dev/null | grep -q '^200-Female 1 (English)	en	F1$' \
  || fail "installed sd_wendra does not run"
echo "installed tree is complete, valid and relocatable"
