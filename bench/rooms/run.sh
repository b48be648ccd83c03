#!/usr/bin/env bash
# Runs the kuzo-rooms load at 1,000, 5,000 and 10,000 clients on loopback, the server pinned
# to two cores, the clients polling on the others (see --spin in rooms_load.cpp); a run with
# sleeping clients follows at 10,000. Usage: bench/rooms/run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
# Each side holds one descriptor per client.
ulimit -n "$(ulimit -Hn)"
for clients in 1000 5000 10000; do
  taskset -c "2-$(( $(nproc) - 1 ))" "$build/bench/rooms/bench_rooms_load" --server "$build/apps/kuzo-rooms/kuzo-rooms" \
    --clients "$clients" --seconds "$seconds" --server-cpus 0,1 --server-threads 2 \
    --client-threads 4 --spin
done
taskset -c "2-$(( $(nproc) - 1 ))" "$build/bench/rooms/bench_rooms_load" --server "$build/apps/kuzo-rooms/kuzo-rooms" \
  --clients 10000 --seconds "$seconds" --server-cpus 0,1 --server-threads 2 --client-threads 8
