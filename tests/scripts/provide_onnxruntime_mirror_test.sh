#!/usr/bin/env bash
# Usage: provide_onnxruntime_mirror_test.sh SCRIPT
#
# Feeds scripts/provide-onnxruntime.sh (--print-mirror, no network) apt source folders in the forms
# a Debian machine has them, and checks which Debian mirror it takes from each.
set -euo pipefail
script=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/wendra-apt-sources.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME EXPECTED_MIRROR FILE=CONTENT...: an apt folder holding those files.
expect() {
  local name=$1 expected=$2 etc=$work/$1
  shift 2
  mkdir -p "$etc/sources.list.d"
  for entry in "$@"; do printf '%s\n' "${entry#*=}" >"$etc/${entry%%=*}"; done
  local found
  found=$(APT_ETC=$etc "$script" --print-mirror) || { echo "FAIL $name: exit status $?" >&2; failures=$((failures + 1)); return; }
  if [ "$found" != "$expected" ]; then
    echo "FAIL $name: expected '$expected', found '$found'" >&2
    failures=$((failures + 1))
  fi
}

mirror=http://mirror.example.net/debian
# What the Debian 12 installer and mmdebstrap write.
expect one-line "$mirror" "sources.list=deb $mirror bookworm main"
expect installer "http://ftp.example.de/debian/" "sources.list=#deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_]/ bookworm main

deb http://ftp.example.de/debian/ bookworm main non-free-firmware
deb-src http://ftp.example.de/debian/ bookworm main non-free-firmware

deb http://security.example.org/debian-security bookworm-security main"
expect options "$mirror" "sources.list.d/debian.list=deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main"
expect spaced-options "https://mirror.example.org/debian" \
  "sources.list=deb [ arch=amd64 trusted=yes ] https://mirror.example.org/debian bookworm main contrib"
expect tabs "$mirror" "$(printf 'sources.list=\tdeb\t%s\tbookworm main  # the main archive' "$mirror")"
# Security and third-party archives first; only a path ending in /debian is the mirror.
expect others-first "$mirror" \
  "sources.list=deb http://security.example.org/debian-security bookworm-security main
deb https://packages.example.com/apt cloud-sdk-bookworm main" \
  "sources.list.d/z.list=deb $mirror bookworm main"
expect commented-out "" "sources.list=# deb $mirror bookworm main" "sources.list.d/src.list=deb-src $mirror bookworm main"
# deb822, as Debian 12 images have it.
expect deb822 "$mirror" "sources.list.d/debian.sources=Types: deb
# http://snapshot.example.org/archive/debian/20250520T000000Z
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example.net/debian-security
Suites: bookworm-security
Components: main"
expect deb822-several "https://mirror.example.org/debian/" "sources.list.d/debian.sources=Types: deb-src
URIs: http://src.example.org/debian

Enabled: no
Types: deb
URIs: http://off.example.org/debian

types: deb-src deb
uris: https://mirror.example.org/debian/ $mirror
suites: bookworm"
expect deb822-continued "$mirror" "sources.list.d/debian.sources=Types: deb
URIs: http://mirror.example.net/debian-security
 $mirror
Suites: bookworm"
expect none "" "sources.list.d/other.sources=Types: deb
URIs: https://deb.example.com/node_20.x
Suites: nodistro"
expect empty ""
# A disabled file is not read.
expect disabled-file "" "sources.list.d/debian.list.disabled=deb $mirror bookworm main"

[ "$failures" -eq 0 ] || exit 1
echo "every apt source format gives its mirror"
