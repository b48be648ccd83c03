#!/usr/bin/env bash
# Starts a kuzo-backend with WordNet on a free 127.0.0.1 port, plays a few kuzo-sim matches
# through the in-process hub against it, and fails when a match disagrees or does not end.
set -euo pipefail
backend=$1
sim=$2
matches=${3:-3}
shift 3 || true
extra=("$@")  # further kuzo-sim options: faults
# In the test's own build directory (ctest runs it there): a shared /tmp may be swept by
# others while the test runs.
work=$(mktemp -d "$PWD/sim-work.XXXXXX")
backend_pid=
id_pid=
cleanup() {
    if [[ -n $backend_pid ]]; then kill "$backend_pid" 2>/dev/null || true; wait "$backend_pid" 2>/dev/null || true; fi
    if [[ -n $id_pid ]]; then kill "$id_pid" 2>/dev/null || true; wait "$id_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
key=sim-test-key
# With LOCAL_ID (kuzo-local-id's path) the players sign in there for real, the backend
# trusts it, and the sim checks every player's record at the backend after its match.
id_args=()
if [[ -n ${LOCAL_ID:-} ]]; then
    "$LOCAL_ID" --port 0 >"$work/id.out" 2>"$work/id.err" &
    id_pid=$!
    id_port=
    for _ in $(seq 1 200); do
        id_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/id.out")
        [[ -n $id_port ]] && break
        kill -0 "$id_pid" 2>/dev/null || break
        sleep 0.05
    done
    [[ -n $id_port ]] || { echo "kuzo-local-id did not start"; cat "$work/id.err"; exit 1; }
    export KUZO_PROVIDER_LOCAL_ISSUER=http://127.0.0.1:$id_port KUZO_PROVIDER_LOCAL_CLIENT_ID=kuzo-local
    id_args=(--id-issuer "http://127.0.0.1:$id_port" --id-provider local)
fi
KUZO_API_KEY=$key "$backend" --host 127.0.0.1 --port 0 --db "$work/players.sqlite" \
    --wordnet-dir /usr/share/wordnet --gcide-dir "" >"$work/backend.out" 2>"$work/backend.err" &
backend_pid=$!
port=
# Up to 2 minutes: under the sanitizers the dictionary alone takes several seconds to load.
for _ in $(seq 1 2400); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/backend.out")
    [[ -n $port ]] && break
    kill -0 "$backend_pid" 2>/dev/null || break  # it stopped: no point waiting
    sleep 0.05
done
[[ -n $port ]] || { echo "kuzo-backend did not start"; cat "$work/backend.err"; exit 1; }
# Strong computer players trade rounds for long: a match may take more than 60 of them.
"$sim" --matches "$matches" --seed 5 --max-rounds 200 --backend "http://127.0.0.1:$port" --api-key "$key" "${id_args[@]}" "${extra[@]}" \
    >"$work/sim.out" 2>"$work/sim.err" || { rc=$?; grep -v '"call"' "$work/sim.out" | tail -20; exit $rc; }
summary=$(tail -n 1 "$work/sim.out")
echo "$summary"
grep -q '"disagreements":0' <<<"$summary"
grep -q '"unfinished":0' <<<"$summary"
# Every match prints its calls, its round results and a check per round.
grep -q '"event":"call"' "$work/sim.out"
grep -q '"event":"check"' "$work/sim.out"
if [[ -n ${LOCAL_ID:-} ]]; then
    # Both players of every match signed in, and their records at the backend were right.
    grep -q "\"records_checked\":$((2 * matches))," <<<"$summary"
    if grep '"event":"error"' "$work/sim.out"; then exit 1; fi
fi
