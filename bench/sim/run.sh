#!/usr/bin/env bash
# kuzo-sim's CPU cost: matches through the in-process hub, connections dropping about twice
# a minute per client, against a kuzo-backend (and the players signed in at a kuzo-local-id)
# that this script starts on loopback. Prints the sim's summary line and the CPU seconds
# of the sim process alone (user + system). Goal: 100 matches in under 10 s of CPU.
#   bench/sim/run.sh [BUILD_DIR] [MATCHES] [KUZO_SIM]   (build, 100, BUILD_DIR's kuzo-sim)
set -euo pipefail
build=${1:-build}
matches=${2:-100}
sim=${3:-$build/apps/kuzo-sim/kuzo-sim}
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Starts a server on a free port, leaving the port it reports in $port.
start_server() {
    local log=$1; shift
    "$@" --port 0 >"$log" 2>"$log.err" &
    pids+=($!)
    port=
    for _ in $(seq 1 600); do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
        [[ -n $port ]] && return 0
        sleep 0.05
    done
    echo "$1 did not start" >&2; cat "$log.err" >&2; exit 1
}

key=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
start_server "$work/id.out" "$build/apps/kuzo-local-id/kuzo-local-id"
issuer=http://127.0.0.1:$port
start_server "$work/backend.out" env KUZO_API_KEY="$key" KUZO_PROVIDER_LOCAL_ISSUER="$issuer" \
    KUZO_PROVIDER_LOCAL_CLIENT_ID=kuzo-local "$build/apps/kuzo-backend/kuzo-backend" --host 127.0.0.1 \
    --db "$work/players.sqlite" --wordnet-dir /usr/share/wordnet --gcide-dir ""
backend=http://127.0.0.1:$port

TIMEFORMAT='sim cpu: %U s user + %S s system, %R s wall'
time "$sim" --matches "$matches" --seed 5 --max-rounds 200 --drops-per-minute 2 --no-calls \
    --backend "$backend" --api-key "$key" --id-issuer "$issuer" --id-provider local \
    >"$work/sim.out" 2>"$work/sim.err" || true
tail -n 1 "$work/sim.out"
