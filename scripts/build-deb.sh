#!/usr/bin/env bash
# Usage: scripts/build-deb.sh [OUT_DIR]
#
# Builds the Debian package wendra-tts (debian/, debhelper) from the working tree's files, tracked
# and new, in a copy under OUT_DIR (default build-deb/), so dpkg-buildpackage's files stay out of
# the sources; the .deb lands in OUT_DIR and is checked with lintian, which fails the build on any
# error (warnings are printed). JOBS=N limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-build-deb}" && cd "${1:-build-deb}" && pwd)

./scripts/install-deps.sh --package
# ONNX Runtime: the system's, or the private copy the build ships (empty: the system's).
ort_prefix=$(./scripts/provide-onnxruntime.sh)

version=$(dpkg-parsechangelog -S Version)
source_dir=$out/wendra-tts-$version
rm -rf "$source_dir" "$out"/wendra-tts_*
mkdir -p "$source_dir"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
  [ -e "$file" ] && printf '%s\0' "$file"  # a file deleted in the working tree is left out
done | tar -cf - --null -T - | tar -xf - -C "$source_dir"

(
  cd "$source_dir"
  WENDRA_ORT_PREFIX=$ort_prefix DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" \
    dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1 \
    || { tail -n 60 "$out/build.log" >&2; echo "build-deb: dpkg-buildpackage failed; see $out/build.log" >&2; exit 1; }
)
rm -rf "$source_dir"
deb=$(ls "$out"/wendra-tts_"$version"_*.deb)
echo "Built $deb"
# Errors fail the build; warnings and the rest are shown (the tags are explained in debian/README.source).
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" || { echo "build-deb: lintian found errors" >&2; exit 1; }
