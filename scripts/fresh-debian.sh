#!/usr/bin/env bash
# Usage: scripts/fresh-debian.sh [--copy-out PATH DEST]... [--deb FILE]... COMMAND [ARG...]
#
# Runs COMMAND in a new, minimal Debian 12 system (only make, git and ca-certificates installed),
# from a clone of this repository's committed HEAD in /root/project, as root with a clean
# environment: no display, no sound server, no session bus, as on a new server or CI machine. It
# proves that the project's own scripts install everything the README's commands need.
#
#   --copy-out PATH DEST  after COMMAND, copy PATH (relative to the clone; a glob is allowed) to DEST
#   --deb FILE            put FILE into the root's /root/debs/ before COMMAND (for installing a package)
#   --copy-in SRC DEST    copy SRC (a file or folder here) to DEST (an absolute path in the root) before COMMAND
#   --no-clone            leave the repository out (a root for a package only)
#
# Every run gets a root of its own, unpacked from a base tarball that mmdebstrap builds once; the
# root is removed when the run ends, whichever way. Downloaded .deb files are kept between runs
# (they are still installed by the project's scripts, and fetched anew when missing). This machine's
# name service, its CA trust store and npm's configuration are copied in, so the package registries
# answer inside as they do here. Needs root (mmdebstrap, mounts, chroot).
#
# WENDRA_FRESH_CACHE (default /var/tmp/wendra-fresh-debian) holds the tarball, the .deb files and
# the roots while they exist. Exit status: COMMAND's (or 1 when the root could not be made).
set -euo pipefail

cache=${WENDRA_FRESH_CACHE:-/var/tmp/wendra-fresh-debian}
suite=bookworm
includes=make,git,ca-certificates
copy_out=()
copy_in=()
debs=()
clone=true
while [ $# -gt 0 ]; do
  case $1 in
    --copy-out) copy_out+=("$2" "$3"); shift 3 ;;
    --deb) debs+=("$(realpath "$2")"); shift 2 ;;
    --copy-in) copy_in+=("$(realpath "$2")" "$3"); shift 3 ;;
    --no-clone) clone=false; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian: run as root (mmdebstrap, mounts and chroot need it)" >&2; exit 2; }
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
say() { echo "fresh-debian: $*" >&2; }

mkdir -p "$cache/debs" "$cache/roots"
# The base: made once, by one run at a time (another waits for it). Its name holds what it was
# made from, so a changed package list makes a new one.
tarball=$cache/$suite-$(echo "$includes" | tr ',' '+').tar
(
  flock 9
  [ -s "$tarball" ] && exit 0
  if ! command -v mmdebstrap >/dev/null; then
    say "installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq mmdebstrap >/dev/null
  fi
  # The machine's own Debian mirror, so the root fetches from where this machine does.
  mirror=$("$repo/scripts/provide-onnxruntime.sh" --print-mirror)
  say "building the minimal Debian 12 base (once)"
  mirrors=()
  [ -z "$mirror" ] || mirrors=("deb $mirror $suite main" "deb $mirror $suite-updates main")
  mmdebstrap --quiet --variant=apt --format=tar --dpkgopt=force-unsafe-io --include="$includes" "$suite" \
    "$tarball.part" "${mirrors[@]}"
  mv "$tarball.part" "$tarball"
) 9>"$cache/base.lock"

root=$(mktemp -d "$cache/roots/root.XXXXXX")
cleanup() {
  local status=$?
  # Keep what this run downloaded (links: the same file system), then take the root down.
  if [ -d "$root/var/cache/apt/archives" ]; then
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec ln -f -t "$cache/debs" {} + 2>/dev/null || true
  fi
  # Whatever COMMAND left running in there (a sound server, a bus) ends with it.
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
  done
  for mount in dev sys proc; do umount -R -l "$root/$mount" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

tar -xf "$tarball" -C "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
# Local authorities too, so the trust store survives a reconfiguration of ca-certificates inside.
cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
[ -f /etc/npmrc ] && cp /etc/npmrc "$root/etc/npmrc"
# The root is thrown away: dpkg need not sync every file it unpacks.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/fresh-debian-unsafe-io"
# The downloaded packages, as links: apt inside finds them and keeps adding to its own folder.
rm -f "$root/etc/apt/apt.conf.d/docker-clean"
find "$cache/debs" -maxdepth 1 -name '*.deb' -exec ln -f -t "$root/var/cache/apt/archives" {} +
if $clone; then
  git clone -q "$repo" "$root/root/project"
fi
if [ "${#debs[@]}" -gt 0 ]; then
  mkdir -p "$root/root/debs"
  cp "${debs[@]}" "$root/root/debs/"
fi

set -- "${copy_in[@]}" -- "$@"
while [ "$1" != "--" ]; do
  mkdir -p "$root$(dirname "$2")"
  cp -r --sparse=always "$1" "$root$2"
  shift 2
done
shift
workdir=/root
$clone && workdir=/root/project
command_line=$*
[ "${#command_line}" -le 120 ] || command_line="${command_line:0:117}..."
say "running '$command_line' in a new Debian 12 root"
environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb
             CI=true DEBIAN_FRONTEND=noninteractive)
[ -z "${JOBS:-}" ] || environment+=("JOBS=$JOBS")
set +e
chroot "$root" /usr/bin/env -i "${environment[@]}" bash -c 'cd "$0" && "$@"' "$workdir" "$@"
status=$?
set -e
say "'$command_line' exited $status"
set -- "${copy_out[@]}"
while [ $# -gt 0 ]; do
  # shellcheck disable=SC2086  # the path may be a glob
  cp -r "$root/root/project/"$1 "$2" || status=1
  shift 2
done
exit "$status"
