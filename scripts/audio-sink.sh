#!/usr/bin/env bash
# Usage: scripts/audio-sink.sh COMMAND [ARG...]
#
# Runs COMMAND with a private PulseAudio server whose only output is a null sink. The null sink
# consumes audio at the real rate, so playback tests hear buffers in real time on machines without
# a sound card (ALSA's own "null" device is not paced and proves nothing). PortAudio reaches the
# server through ALSA's default device, which routes to PulseAudio while a server is reachable.
#
# The server lives in private XDG_RUNTIME_DIR / XDG_CONFIG_HOME folders, so it neither meets nor
# disturbs a user's own sound server, and it works for root as well as for normal users. Both
# processes started here are stopped by their process ids when COMMAND ends, and COMMAND's exit
# status is passed through. Without pulseaudio (or pacat) installed, COMMAND simply runs as it is;
# if the server cannot be started, a warning is printed and COMMAND runs without it.
set -uo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

if ! command -v pulseaudio >/dev/null 2>&1 || ! command -v pacat >/dev/null 2>&1 \
    || ! command -v pactl >/dev/null 2>&1; then
  exec "$@"
fi

runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/wendra-pulse-runtime.XXXXXX") || exit 1
config_dir=$(mktemp -d "${TMPDIR:-/tmp}/wendra-pulse-config.XXXXXX") || { rmdir "$runtime_dir"; exit 1; }
server_pid=""
keeper_pid=""

# Waits up to about five seconds for process $1 to end, then kills it outright. The server
# daemonizes, so it is not our child and `wait` cannot be used for it.
stop_process() {
  local pid=$1 tries=0
  kill "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -ge 50 ]; then
      kill -KILL "$pid" 2>/dev/null
      break
    fi
    sleep 0.1
  done
  wait "$pid" 2>/dev/null
  return 0
}

cleanup() {
  [ -n "$keeper_pid" ] && stop_process "$keeper_pid"
  [ -n "$server_pid" ] && stop_process "$server_pid"
  rm -rf "$runtime_dir" "$config_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir"
export XDG_CONFIG_HOME="$config_dir"
export PULSE_SERVER="unix:$runtime_dir/pulse/native"
# A client that cannot connect must not start a server of its own behind our back.
mkdir -p "$config_dir/pulse"
echo "autospawn = no" >"$config_dir/pulse/client.conf"

# Reports why there is no sink and runs COMMAND without one; the tests that need a device skip.
run_without_sink() {
  local reason=$1
  shift
  echo "audio-sink.sh: $reason; running without a sound server" >&2
  [ -s "$runtime_dir/server.log" ] && sed 's/^/  /' "$runtime_dir/server.log" >&2
  unset PULSE_SERVER
  "$@"
}

# -D returns once the daemon is initialized; its pid is then in the pid file.
if ! pulseaudio -D --exit-idle-time=-1 --disallow-exit -n --use-pid-file=yes \
    --load="module-null-sink sink_name=nullsink rate=44100" \
    --load="module-native-protocol-unix auth-anonymous=1" >"$runtime_dir/server.log" 2>&1; then
  run_without_sink "pulseaudio did not start" "$@"
  exit $?
fi
server_pid=$(cat "$runtime_dir/pulse/pid" 2>/dev/null)

connected=false
for _ in $(seq 100); do
  if pactl info >/dev/null 2>&1; then
    connected=true
    break
  fi
  sleep 0.1
done
if ! $connected; then
  run_without_sink "the PulseAudio server did not answer" "$@"
  exit $?
fi

# The null sink delays every new stream by up to two seconds unless one stream stays connected;
# this silent one keeps it awake for the streams COMMAND opens.
pacat --format=s16le --rate=44100 --channels=1 --latency-msec=20 </dev/zero >/dev/null 2>&1 &
keeper_pid=$!
for _ in $(seq 100); do
  [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break
  sleep 0.1
done
# The keeper itself meets that delay: the sink first plays out a backlog of up to two seconds.
# Once the sink's latency is short, new streams start at once.
sink_latency_usec() {
  LC_ALL=C pactl list sinks 2>/dev/null | sed -n 's/^[[:space:]]*Latency: \([0-9]*\) usec.*/\1/p' | head -n 1
}
for _ in $(seq 100); do
  latency=$(sink_latency_usec)
  [ -n "$latency" ] && [ "$latency" -lt 100000 ] && break
  sleep 0.05
done

"$@"
exit $?
