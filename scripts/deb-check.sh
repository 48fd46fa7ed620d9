#!/usr/bin/env bash
# Usage: scripts/deb-check.sh PACKAGE.deb [MODELS_DIR]
#
# Installs the package as a user would, in a new minimal Debian 12 root (scripts/fresh-debian.sh),
# with `apt install ./PACKAGE.deb`, which must bring every dependency; then checks that the tool
# and the window start, that speech-dispatcher lists the module, that the desktop entry is valid,
# and that `apt remove` leaves only the configuration file, which `apt purge` removes too.
# The module starts only once the model is downloaded; MODELS_DIR (default: the build tree's demo
# set, `cmake --build build --target models_demo`) stands in for the download.
set -euo pipefail
deb=$(realpath "$1")
[ -f "$deb" ] || { echo "deb-check: no such package: $1" >&2; exit 2; }
models=${2:-$(dirname "$0")/../build/models/demo}
[ -d "$models/onnx" ] || { echo "deb-check: no model set in $models (make run builds the demo set)" >&2; exit 2; }

exec "$(dirname "$0")/fresh-debian.sh" --no-clone --deb "$deb" --copy-in "$models" "/root/.local/share/Wendra TTS/Models" \
  bash -euo pipefail -c '
fail() { echo "deb-check: FAIL: $*" >&2; exit 1; }
app_id=org.wendra_tts.WendraTTS
apt-get -o DPkg::Lock::Timeout=900 update -qq >/dev/null
apt-get install -y -q /root/debs/wendra-tts_*.deb >/root/install.log 2>&1 || { cat /root/install.log; fail "apt install"; }
echo "installed: $(dpkg-query -W -f="\${Package} \${Version}" wendra-tts)"
dpkg -L wendra-tts | sort >/root/files

wendra --version | grep -q "^wendra " || fail "wendra --version"
wendra voices | grep -q "^F1	Female 1$" || fail "wendra voices"
wendra-tts --version | grep -q "^wendra-tts " || fail "wendra-tts --version"
# The private ONNX Runtime is found by every program, the module too.
for program in /usr/bin/wendra /usr/bin/wendra-tts /usr/lib/speech-dispatcher-modules/sd_wendra; do
  ort=$(ldd "$program" | awk "/libonnxruntime/ {print \$3}")
  [ "$(realpath "$ort")" = /usr/lib/wendra-tts/libonnxruntime.so.1 ] || { ldd "$program"; fail "$program: ONNX Runtime"; }
done
for page in wendra wendra-tts; do [ -f /usr/share/man/man1/$page.1.gz ] || fail "manual page $page"; done
[ -f /usr/share/bash-completion/completions/wendra ] || fail "completion"
grep -qx "Exec=/usr/bin/wendra-tts --gapplication-service" /usr/share/dbus-1/services/$app_id.service || fail "D-Bus service"

apt-get install -y -qq desktop-file-utils >/dev/null
desktop-file-validate /usr/share/applications/$app_id.desktop || fail "desktop entry"

# speech-dispatcher (recommended, so installed) finds the module by itself. spd-say starts a
# server of its own for this user; it is stopped before the removal.
modules=$(timeout 60 spd-say -O) || fail "spd-say -O"
echo "$modules" | grep -qx "wendra" || { echo "$modules"; fail "speech-dispatcher does not list wendra"; }
echo "spd-say -O lists: $(echo $modules)"
for pid_file in $(find /root/.cache /run/user -name speech-dispatcher.pid 2>/dev/null); do
  kill "$(cat "$pid_file")" 2>/dev/null || true
done

apt-get remove -y -qq wendra-tts >/dev/null
left=$(while read -r path; do if [ -f "$path" ] || [ -L "$path" ]; then echo "$path"; fi; done </root/files)
[ "$left" = "/etc/speech-dispatcher/modules/wendra.conf" ] || { echo "$left"; fail "apt remove left files behind"; }
apt-get purge -y -qq wendra-tts >/dev/null
left=$(while read -r path; do if [ -e "$path" ] && [ ! -d "$path" ]; then echo "$path"; fi; done </root/files)
[ -z "$left" ] || { echo "$left"; fail "apt purge left files behind"; }
for folder in /usr/lib/wendra-tts /usr/share/doc/wendra-tts; do
  [ ! -e "$folder" ] || fail "$folder is left behind"
done
echo "deb-check: the package installs, runs, registers its module and removes cleanly"
'
