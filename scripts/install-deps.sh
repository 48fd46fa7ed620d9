#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the benchmarks, the model-set generator
# and the checks (clang with libFuzzer and clang-format, for `make fuzz` and `make format`) need,
# then makes ONNX Runtime available (scripts/provide-onnxruntime.sh). Idempotent and quiet when
# everything is already present. With --package, also what `make deb` needs.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libicu-dev nlohmann-json3-dev libxxhash-dev
  qt6-base-dev qt6-base-private-dev libxkbcommon-dev qt6-svg-dev qcoro-qt6-dev libcurl4-openssl-dev portaudio19-dev libasound2-dev libjack-jackd2-dev
  libpoppler-qt6-dev libzip-dev libmd4c-dev libsndfile1-dev libsoxr-dev ffmpeg
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  python3-onnx python3-numpy
  curl pulseaudio pulseaudio-utils nginx-light sox
  speech-dispatcher speech-dispatcher-espeak-ng python3-speechd
  fonts-dejavu-core fonts-wqy-microhei xvfb xauth imagemagick trayer openbox desktop-file-utils appstream
  dbus orca speech-dispatcher at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  clang libclang-rt-dev clang-format
  dbus-daemon libglib2.0-bin libxml2-utils mandoc groff-base man-db bash-completion xclip
)
# npm fetches ONNX Runtime's official library on Debian 12; any npm on PATH will do.
command -v npm >/dev/null 2>&1 || packages+=(npm)
# `make deb` (--package): Debian's package tools and their checker.
if [ "${1:-}" = "--package" ]; then
  packages+=(debhelper dpkg-dev fakeroot lintian)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq >/dev/null
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$(dirname "$0")/provide-onnxruntime.sh" >/dev/null
