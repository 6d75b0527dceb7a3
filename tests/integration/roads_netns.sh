#!/usr/bin/env bash
# The connection roads on the real mDNS path: two application cores in two network
# namespaces with their own avahi-daemons (netns_hosts.sh). A sends its screen to B as soon
# as it sees B: both confirm the pairing once, A sends and B shows. A ends the session by
# hand and sends again without pairing; B's connection then drops, and A, with the automatic
# reconnect on, comes back by itself.
#
#   roads_netns.sh <roads peer program>
#
# Exits 77 (skipped) with the reason when the machine cannot make namespaces. Everything it
# starts is stopped by pid and the namespaces are deleted, also when a check fails.
set -uo pipefail

peer=${1:?usage: roads_netns.sh <roads peer program>}
netns_tag=road
. "$(dirname "$0")/netns_hosts.sh"
[ -x "$peer" ] || { echo "no peer program at $peer"; exit 1; }
peer=$(readlink -f "$peer")
start_hosts

idA="A1A1A1A1-0000-4000-8000-0000000000A1"
idB="B2B2B2B2-0000-4000-8000-0000000000B2"
now_ms() { echo $(($(date +%s%N) / 1000000)); }
started=$(now_ms)
start_in_host A "$peer" --id "$idA" --name "Rechner A" --dir "$work/A" --seconds 40 --send-to "$idB" \
  --auto-reconnect >"$work/A/peer.out" 2>"$work/A/peer.log" &
pids+=($!)
start_in_host B "$peer" --id "$idB" --name "Rechner B" --dir "$work/B" --seconds 40 --no-resume --drop-second \
  >"$work/B/peer.out" 2>"$work/B/peer.log" &
pids+=($!)

# count <file> <pattern>
count() { grep -cE "$2" "$1"; }
# wait_count <seconds> <file> <pattern> <n>: from the peers' start
wait_count() {
  local deadline=$((started + $1 * 1000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    [ "$(count "$2" "$3")" -ge "$4" ] && return 0
    sleep 0.1
  done
  [ "$(count "$2" "$3")" -ge "$4" ]
}

source_line="^session role=source id=$idB trusted=1$"
display_line="^session role=display id=$idA trusted=1$"
wait_count 10 "$work/A/peer.out" "$source_line" 1 || fail "A did not send to B after pairing"
wait_count 10 "$work/B/peer.out" "$display_line" 1 || fail "B did not show A after pairing"
echo "paired and connected after $(($(now_ms) - started)) ms"
wait_count 15 "$work/A/peer.out" "$source_line" 2 || fail "A did not send to B a second time"
wait_count 15 "$work/B/peer.out" "$display_line" 2 || fail "B did not show A a second time"
# B's second session drops; A comes back after its back-off (more than 8 s, at a 3 s tick).
wait_count 35 "$work/A/peer.out" "$source_line" 3 || fail "A did not reconnect to B by itself"
wait_count 35 "$work/B/peer.out" "$display_line" 3 || fail "B did not show A again"
echo "reconnected after $(($(now_ms) - started)) ms"

[ "$(count "$work/A/peer.out" '^window ')" -eq 1 ] || fail "A opened $(count "$work/A/peer.out" '^window ') pairing windows"
[ "$(count "$work/B/peer.out" '^window ')" -eq 1 ] || fail "B opened $(count "$work/B/peer.out" '^window ') pairing windows"
grep -q '^window incoming=0$' "$work/A/peer.out" || fail "A's window was not its own request's"
grep -q '^window incoming=1$' "$work/B/peer.out" || fail "B's window was not an incoming request's"
grep -q "\"$idB\"" "$work/A/trust/trusted.json" 2>/dev/null || fail "A does not trust B"
grep -q "\"$idA\"" "$work/B/trust/trusted.json" 2>/dev/null || fail "B does not trust A"

if [ "$failed" -ne 0 ]; then
  for h in A B; do echo "--- $h"; cat "$work/$h/peer.out"; done
fi
[ "$failed" -eq 0 ] && echo "connection roads across namespaces: passed"
exit "$failed"
