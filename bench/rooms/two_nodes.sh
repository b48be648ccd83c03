#!/usr/bin/env bash
# Two kuzo-rooms nodes sharing one lobby through Redis, under the load of rooms_load.cpp: half
# the rooms with their members on different nodes, half with both on one, in the same run.
# Prints each run's two lines, then the median and spread (min..max) over the valid runs of
# the latency within one node and across nodes. A run whose generator woke late is valid=0.
# Usage: bench/rooms/two_nodes.sh [BUILD_DIR] [CLIENTS] [SECONDS] [RUNS]
#   NODE_CPUS=5-8 (both nodes) REDIS_CPUS=9 CLIENT_CPUS=10-14 THREADS=2 (per node)
#   WORKERS=4 CLIENT_THREADS=2
set -euo pipefail
build=${1:-build}
clients=${2:-20000}
seconds=${3:-10}
runs=${4:-5}
node_cpus=${NODE_CPUS:-5-8}
redis_cpus=${REDIS_CPUS:-9}
client_cpus=${CLIENT_CPUS:-10-14}
# Each side holds one descriptor per client.
ulimit -n "$(ulimit -Hn)"

summary() {  # the field named $1 over the valid lines on stdin
  awk -v key="$1" '
    { valid = 0; value = ""
      for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == "valid") valid = kv[2]; if (kv[1] == key) value = kv[2] }
      if (valid == 1 && value != "") print value + 0 }' | sort -g | awk -v key="$1" '
    { v[++n] = $1 }
    END { if (n == 0) { print key ": no valid run"; exit }
          m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
          printf "%s median=%g min=%g max=%g valid_runs=%d\n", key, m, v[1], v[n], n }'
}

echo "== $clients clients over two nodes (cores $node_cpus, ${THREADS:-2} threads each), Redis on $redis_cpus, $runs runs of ${seconds}s"
lines=$(mktemp)
for (( run = 1; run <= runs; ++run )); do
  taskset -c "$client_cpus" "$build/bench/rooms/bench_rooms_load" --nodes 2 \
    --server "$build/apps/kuzo-rooms/kuzo-rooms" --clients "$clients" --seconds "$seconds" \
    --server-cpus "$node_cpus" --server-threads "${THREADS:-2}" --redis-cpus "$redis_cpus" \
    --workers "${WORKERS:-4}" --client-threads "${CLIENT_THREADS:-2}" | tee -a "$lines" || true
done
for key in p99_ms p99_across_ms p50_ms p50_across_ms p999_ms p999_across_ms lost \
           server_us_per_call redis_cpu_cores lag_p99_ms; do
  summary "$key" < "$lines"
done
rm -f "$lines"
