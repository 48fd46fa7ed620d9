#!/usr/bin/env bash
# Usage: scripts/model-host.sh MODEL_DIR COMMAND [ARG...]
#
# Serves the model set in MODEL_DIR (with onnx/ and voice_styles/ inside) over HTTP on
# 127.0.0.1, as a local stand-in for the model host, and runs COMMAND with
# WENDRA_MODEL_BASE_URL set to its base address (http://127.0.0.1:PORT/models/). Debian's
# nginx-light does the serving: it honours Range requests (206, and 416 past the end), which the
# resumable download relies on. It runs in the foreground from a temporary configuration on a
# free port and is stopped by its process id when COMMAND ends; COMMAND's exit status is passed
# through. Set WENDRA_MODEL_HOST_RATE (e.g. 20m) to throttle each transfer.
set -uo pipefail

if [ "$#" -lt 2 ]; then
  echo "usage: $0 MODEL_DIR COMMAND [ARG...]" >&2
  exit 2
fi
model_dir=$(cd "$1" 2>/dev/null && pwd) || { echo "model-host: no such directory: $1" >&2; exit 2; }
shift

nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
if [ ! -x "$nginx_bin" ]; then
  echo "model-host: nginx is not installed (scripts/install-deps.sh installs nginx-light)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/wendra-model-host.XXXXXX") || exit 1
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill "$nginx_pid" 2>/dev/null
    wait "$nginx_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_nginx() {
  local port=$1
  mkdir -p "$work/temp"
  cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  server {
    listen 127.0.0.1:$port;
    location /models/ {
      alias $model_dir/;
      ${WENDRA_MODEL_HOST_RATE:+limit_rate $WENDRA_MODEL_HOST_RATE;}
    }
  }
}
CONF
  "$nginx_bin" -p "$work" -c "$work/nginx.conf" 2>>"$work/error.log" &
  nginx_pid=$!
  # Ready when it answers; gone at once when the port was taken meanwhile.
  for _ in $(seq 1 100); do
    kill -0 "$nginx_pid" 2>/dev/null || { nginx_pid=""; return 1; }
    if curl -s -o /dev/null "http://127.0.0.1:$port/models/"; then return 0; fi
    sleep 0.05
  done
  return 1
}

for _ in 1 2 3 4 5; do
  port=$(free_port) || break
  if start_nginx "$port"; then
    export WENDRA_MODEL_BASE_URL="http://127.0.0.1:$port/models/"
    "$@"
    exit $?
  fi
done
echo "model-host: nginx did not start:" >&2
cat "$work/error.log" >&2
exit 1
