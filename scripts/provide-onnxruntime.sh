#!/usr/bin/env bash
# Makes ONNX Runtime 1.21.0 available to the build and prints the prefix CMake should use
# (empty when the system package is installed).
#
# Debian 13+ ships libonnxruntime-dev; Debian 12 does not. There we assemble a private prefix,
# once per machine and outside the repository, from two pieces of the same upstream release:
#   - the official Linux x64 shared library from the npm package onnxruntime-node@1.21.0;
#   - the C/C++ headers from Debian 13's libonnxruntime-dev (downloaded, never installed).
# Both come through the machine's own package clients and their configured registries.
set -euo pipefail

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
mirror=$(grep -hsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list \
  | grep -oE 'https?://[^ ]+/debian/?$' | head -n 1 || true)
if [ -z "$mirror" ]; then
  echo "provide-onnxruntime: no Debian mirror found in the apt sources" >&2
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
