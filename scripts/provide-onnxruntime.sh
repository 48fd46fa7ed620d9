#!/usr/bin/env bash
# Makes ONNX Runtime 1.21.0 available to the build and prints the prefix CMake should use
# (empty when the system package is installed).
#
# Debian 13+ ships libonnxruntime-dev; Debian 12 does not. There we assemble a private prefix,
# once per machine and outside the repository, from two pieces of the same upstream release:
#   - the official Linux x64 shared library from the npm package onnxruntime-node@1.21.0;
#   - the C/C++ headers from Debian 13's libonnxruntime-dev (downloaded, never installed).
# Both come through the machine's own package clients and their configured registries.
#
#   scripts/provide-onnxruntime.sh                 provide it (quiet when it is there already)
#   scripts/provide-onnxruntime.sh --print-mirror  only print the Debian mirror found in apt's sources
#
# APT_ETC (default /etc/apt) is where apt's sources are read from.
set -euo pipefail

apt_etc=${APT_ETC:-/etc/apt}

# Prints the first Debian mirror (an http or https address whose path ends in /debian) that apt's
# sources name for binary packages, in either format apt reads:
#   sources.list and sources.list.d/*.list, one line each:  deb [option=value ...] URI SUITE COMPONENT...
#   sources.list.d/*.sources, deb822 stanzas:                Types: deb / URIs: URI... / Enabled: no
# Comments, deb-src entries and disabled stanzas are skipped. Prints nothing when there is none.
find_debian_mirror() {
  local etc=$1 lists=() stanzas=()
  [ -f "$etc/sources.list" ] && lists+=("$etc/sources.list")
  for f in "$etc"/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done
  for f in "$etc"/sources.list.d/*.sources; do [ -f "$f" ] && stanzas+=("$f"); done
  {
    [ "${#lists[@]}" -eq 0 ] || awk '
      { sub(/#.*/, "") }
      $1 == "deb" {
        line = $0
        sub(/^[ \t]*deb[ \t]+/, "", line)
        # The options in brackets may hold spaces ("[ arch=amd64 signed-by=... ]").
        if (line ~ /^\[/) { if (!sub(/^\[[^]]*\][ \t]*/, "", line)) next }
        split(line, fields, /[ \t]+/)
        print fields[1]
      }' "${lists[@]}"
    [ "${#stanzas[@]}" -eq 0 ] || awk '
      function flush() {
        if (types ~ /(^|[ \t])deb([ \t]|$)/ && tolower(enabled) != "no") {
          n = split(uris, list, /[ \t]+/)
          for (i = 1; i <= n; i++) if (list[i] != "") print list[i]
        }
        types = ""; uris = ""; enabled = ""
      }
      FNR == 1 { flush() }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { if (key == "uris") uris = uris " " $0; next }  # a field continued on the next line
      {
        key = $0; sub(/:.*/, "", key); gsub(/[ \t]/, "", key); key = tolower(key)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        if (key == "types") types = value
        else if (key == "uris") uris = value
        else if (key == "enabled") enabled = value
      }
      END { flush() }' "${stanzas[@]}"
  } | grep -m 1 -E '^https?://[^ ]+/debian/?$' || true
}

if [ "${1:-}" = "--print-mirror" ]; then
  find_debian_mirror "$apt_etc"
  exit 0
fi

version=1.21.0
deb_version=1.21.0+dfsg-1
prefix="${WENDRA_ORT_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/wendra/onnxruntime-$version}"

if dpkg-query -W -f='${Status} ${Version}\n' libonnxruntime-dev 2>/dev/null | grep -q "^install ok installed $version"; then
  exit 0
fi
if [ -f "$prefix/lib/libonnxruntime.so.$version" ] && [ -f "$prefix/include/onnxruntime_cxx_api.h" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The shared library.
(cd "$work" && npm pack --silent "onnxruntime-node@$version" >/dev/null 2>&1)
tar -xzf "$work/onnxruntime-node-$version.tgz" -C "$work" \
  "package/bin/napi-v3/linux/x64/libonnxruntime.so.$version"

# The headers: a private apt state whose only source is the machine's own Debian mirror with the
# suite changed to trixie. The system's sources and package database are not touched.
mirror=$(find_debian_mirror "$apt_etc")
if [ -z "$mirror" ]; then
  echo "provide-onnxruntime: no Debian mirror found in the apt sources ($apt_etc)" >&2
  exit 1
fi
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc/preferences.d"
touch "$apt_dir/status"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$apt_dir/etc/sources.list"
apt_opts=(
  -o "Dir::State=$apt_dir" -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::State::status=$apt_dir/status"
  -o "Dir::Cache=$apt_dir/cache" -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null" -o "Dir::Etc::Preferences=/dev/null"
  -o "Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d" -o "APT::Get::List-Cleanup=0"
  -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)"
)
apt-get -qq "${apt_opts[@]}" update >/dev/null
(cd "$work" && apt-get -qq "${apt_opts[@]}" download "libonnxruntime-dev=$deb_version" >/dev/null)
dpkg-deb -x "$work"/libonnxruntime-dev_*.deb "$work/deb"

staging="$prefix.tmp.$$"
rm -rf "$staging"
mkdir -p "$staging/lib" "$staging/include"
cp "$work/package/bin/napi-v3/linux/x64/libonnxruntime.so.$version" "$staging/lib/"
ln -s "libonnxruntime.so.$version" "$staging/lib/libonnxruntime.so.1"
ln -s "libonnxruntime.so.1" "$staging/lib/libonnxruntime.so"
cp -r "$work/deb/usr/include/onnxruntime/." "$staging/include/"
mkdir -p "$(dirname "$prefix")"
rm -rf "$prefix"
mv "$staging" "$prefix"
echo "$prefix"
