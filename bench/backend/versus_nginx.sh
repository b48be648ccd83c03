#!/usr/bin/env bash
# kuzo-backend's cheap read against nginx's static answer on the same single core: wrk, keep-
# alive, 64 connections, both servers pinned to one core and wrk to others. Installs nginx and
# wrk (Debian packages) for this bench only when they are missing.
# Usage: bench/backend/versus_nginx.sh [BUILD_DIR] [SECONDS] [CORE] [BACKEND_THREADS]
#   BACKEND_THREADS empty: the backend's default (one per core it may run on).
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
core=${3:-0}
threads=${4:-}
if ! command -v nginx > /dev/null || ! command -v wrk > /dev/null; then
  apt-get install -y --no-install-recommends nginx-light wrk > /dev/null
fi
work=$(mktemp -d)
trap 'kill $(jobs -p) 2> /dev/null || true; wait 2> /dev/null || true; rm -rf "$work"' EXIT
wrk_cpus="$(( core + 1 ))-$(( core + 2 ))"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# nginx: one worker, a small static answer of about the backend's size.
nginx_port=$(free_port)
mkdir -p "$work/html"
printf '{"statusCode":404,"message":"no such player","data":{}}' > "$work/html/answer.json"
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/html;
  }
}
CONF
taskset -c "$core" nginx -c "$work/nginx.conf" -p "$work" &
sleep 0.5
echo "== nginx, static file, core $core"
taskset -c "$wrk_cpus" wrk -t2 -c64 -d"${seconds}s" --latency "http://127.0.0.1:$nginx_port/answer.json" \
  | grep -E "Requests/sec|50%|99%"
kill %1; wait %1 2> /dev/null || true

# kuzo-backend: getplayer-info of a player it does not hold (a store read and a JSON answer).
cat > "$work/read.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "POST"
wrk.headers["api-key"] = "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
backend_port=$(free_port)
thread_flag=()
[ -n "$threads" ] && thread_flag=(--threads "$threads")
KUZO_API_KEY=0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c taskset -c "$core" \
  "$build/apps/kuzo-backend/kuzo-backend" --port "$backend_port" --db "$work/players.sqlite" \
  --wordnet-dir "" --gcide-dir "" --log-level warn "${thread_flag[@]}" > /dev/null &
for _ in $(seq 100); do
  (echo > "/dev/tcp/127.0.0.1/$backend_port") 2> /dev/null && break
  sleep 0.1
done
echo "== kuzo-backend, getplayer-info, core $core, threads ${threads:-default}"
taskset -c "$wrk_cpus" wrk -t2 -c64 -d"${seconds}s" --latency -s "$work/read.lua" \
  "http://127.0.0.1:$backend_port/kuzogame/web/v1/players/getplayer-info?id=p1" \
  | grep -E "Requests/sec|50%|99%|Non-2xx"
