#!/usr/bin/env bash
# Runs the kuzo-rooms load on loopback with sleeping clients, several runs per point: the
# server pinned to its cores, the generator (several worker processes) on the others. Each run
# prints one line (see rooms_load.cpp); each point then prints the median and the spread
# (min..max) of p99 and of the server's CPU per call over its valid runs. A run whose
# generator woke late (lag_p99_ms over --max-lag-ms) is valid=0 and not counted.
# Usage: bench/rooms/run.sh [BUILD_DIR] [SECONDS] [RUNS]
#   POINTS="2:10000 2:19000 1:10000" (server cores:clients), WORKERS=4, THREADS=2 per worker,
#   GEN_CPUS=2-4 (the generator's cores; default: every core after the server's).
#   RPS_CPUS=1c (hex mask, root only): run in a network namespace of its own whose loopback
#   hands every received packet to those cores. On loopback the sender's system call runs
#   the receiver's whole TCP receive path and its wake-up; steered away, the server's CPU is
#   closer to what a real network bills it. The machine's own loopback is left as it is.
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
runs=${3:-5}
points=${POINTS:-"2:10000 2:14000 2:19000 1:10000"}
workers=${WORKERS:-4}
threads=${THREADS:-2}
# Each side holds one descriptor per client.
ulimit -n "$(ulimit -Hn)"
last=$(( $(nproc) - 1 ))

in_netns=()
if [ -n "${RPS_CPUS:-}" ]; then
  netns=kuzo-bench-$$
  ip netns add "$netns"
  trap 'ip netns delete "$netns"' EXIT
  ip netns exec "$netns" ip link set lo up
  ip netns exec "$netns" sh -c "echo $RPS_CPUS > /sys/class/net/lo/queues/rx-0/rps_cpus"
  in_netns=(ip netns exec "$netns")
fi

summary() {  # the field named $1 over the valid lines on stdin (every line with $2 = all)
  awk -v key="$1" -v every="${2:-}" '
    { valid = (every == "all"); value = ""
      for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == "valid" && every != "all") valid = kv[2]; if (kv[1] == key) value = kv[2] }
      if (valid == 1 && value != "") print value + 0 }' | sort -g | awk -v key="$1" -v every="${2:-}" '
    { v[++n] = $1 }
    END { if (n == 0) { print key ": no valid run"; exit }
          if (every == "all") key = key " (all runs, valid or not)"
          m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
          printf "%s median=%g min=%g max=%g valid_runs=%d\n", key, m, v[1], v[n], n }'
}

for point in $points; do
  cores=${point%%:*}
  clients=${point##*:}
  server_cpus=$(seq -s, 0 $(( cores - 1 )))
  echo "== $clients clients, server on cores $server_cpus ($cores thread(s)), $runs runs of ${seconds}s"
  lines=$(mktemp)
  for (( run = 1; run <= runs; ++run )); do
    "${in_netns[@]}" taskset -c "${GEN_CPUS:-$cores-$last}" "$build/bench/rooms/bench_rooms_load" \
      --server "$build/apps/kuzo-rooms/kuzo-rooms" --clients "$clients" --seconds "$seconds" \
      --server-cpus "$server_cpus" --server-threads "$cores" --workers "$workers" \
      --client-threads "$threads" | tee -a "$lines" || true
  done
  for key in p50_ms p99_ms p999_ms max_ms lost server_us_per_call kb_per_connection lag_p99_ms; do
    summary "$key" < "$lines"
  done
  # On a busy machine few runs are valid; the figures of all runs say how busy it was.
  for key in p99_ms server_us_per_call lag_p99_ms; do
    summary "$key" all < "$lines"
  done
  rm -f "$lines"
done
