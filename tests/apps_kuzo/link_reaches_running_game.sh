#!/usr/bin/env bash
# A kuzo: link opened on the desktop while the game runs: scripts/install-desktop registers
# the game as the kuzo: handler (private XDG directories), xdg-open starts a second kuzo
# with the link, which hands it to the running game over its socket and exits; the running
# game stores the invitation and opens the match.
#   link_reaches_running_game.sh KUZO_BINARY INSTALL_DESKTOP_SCRIPT
set -euo pipefail
kuzo=$1
install_desktop=$2
work=$(mktemp -d)
first_pid=
cleanup() {
  if [[ -n $first_pid ]]; then kill "$first_pid" 2>/dev/null || true; wait "$first_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/share XDG_CONFIG_HOME=$work/config
# Nothing answers on port 9: the game runs offline, as a guest.
export KUZO_BACKEND_URL=http://127.0.0.1:9 KUZO_DICTIONARY_URL=http://127.0.0.1:9 KUZO_ROOMS_URL=ws://127.0.0.1:9
unset BROWSER
data=$work/player

# Waits (bounded) until the file holds the text.
await() {
  for _ in $(seq 1 400); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.025
  done
  echo "never saw '$2' in $1:"; cat "$1"; return 1
}

"$kuzo" --headless --data-dir "$data" --log-level info 2>"$work/first.log" &
first_pid=$!
await "$work/first.log" "scene splashScreen"

"$install_desktop" "$kuzo" --data-dir "$data" --headless --log-level info >/dev/null
[[ $(xdg-mime query default x-scheme-handler/kuzo) == kuzo.desktop ]]
link='kuzo://kuzo.example/?invite/room184467440737095516155'
DISPLAY=:99 xdg-open "$link" 2>"$work/second.log"   # the second start; returns once it has handed over
grep -qF "the link went to the game already running" "$work/second.log" || { cat "$work/second.log"; exit 1; }

await "$work/first.log" "Received dynamic link $link"
await "$work/first.log" "scene mainGame"
kill -TERM "$first_pid"
wait "$first_pid" || true
first_pid=
grep -q 'room18446744073709551615' "$data/settings.kuzo"
grep -q 'fromDynamic' "$data/settings.kuzo"
echo "the link reached the running game"
