#!/usr/bin/env bash
# Real DNS-SD between two machines: two network namespaces joined by a veth pair, each with
# its own D-Bus system bus and avahi-daemon (private /run and /etc/avahi/services through a
# mount namespace, so nothing reaches the host's daemons or the host's network). One
# discovery peer runs in each with its own install id; each must list the other within
# 5 s, see the other's TXT change (busy), dial it (handshake on both ends), and
# avahi-browse must show the TXT with "sec=2". Then one daemon restarts, and the peers must
# find each other again.
#
#   discovery_netns.sh <discovery peer program>
#
# Exits 77 (skipped) with the reason when the machine cannot make namespaces. Everything it
# starts is stopped by pid and the namespaces are deleted, also when a check fails.
set -uo pipefail

peer=${1:?usage: discovery_netns.sh <discovery peer program>}
netns_tag=disc
. "$(dirname "$0")/netns_hosts.sh"
[ -x "$peer" ] || { echo "no peer program at $peer"; exit 1; }
peer=$(readlink -f "$peer")  # nsenter starts clients in /
start_hosts

idA="A1A1A1A1-0000-4000-8000-00000000000A"
idB="B2B2B2B2-0000-4000-8000-00000000000B"
now_ms() { echo $(($(date +%s%N) / 1000000)); }
started=$(now_ms)
start_in_host A "$peer" --id "$idA" --name "Rechner A" --dir "$work/A" --seconds 40 --busy-when-seen --dial >"$work/A/peer.out" 2>"$work/A/peer.log" &
pids+=($!)
start_in_host B "$peer" --id "$idB" --name "Rechner B" --dir "$work/B" --seconds 40 >"$work/B/peer.out" 2>"$work/B/peer.log" &
pids+=($!)

# wait_for <seconds> <file> <pattern>: from the peers' start
wait_for() {
  local deadline=$((started + $1 * 1000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    grep -qE "$3" "$2" && return 0
    sleep 0.05
  done
  grep -qE "$3" "$2"
}

listed=0
wait_for 5 "$work/A/peer.out" "^peer id=$idB " && listed=$((listed + 1)) || fail "A did not list B within 5 s"
wait_for 5 "$work/B/peer.out" "^peer id=$idA " && listed=$((listed + 1)) || fail "B did not list A within 5 s"
[ "$listed" -eq 2 ] && echo "both listed each other after $(($(now_ms) - started)) ms"
# Neither lists itself.
grep -q "^peer id=$idA " "$work/A/peer.out" && fail "A listed itself"
grep -q "^peer id=$idB " "$work/B/peer.out" && fail "B listed itself"
# A turns busy once it sees B; B sees the new TXT without the service going away.
wait_for 10 "$work/B/peer.out" "^peer id=$idA .* busy=1" || fail "B did not see A's TXT change"
grep -E "^peer id=$idB " "$work/A/peer.out" | head -n 1 | grep -q "name=Rechner B sec=1" ||
  fail "A's line for B: $(grep -E "^peer id=$idB " "$work/A/peer.out" | head -n 1)"

# A dials B over the veth pair; both ends finish the handshake.
wait_for 10 "$work/A/peer.out" "^dialled id=$idB " || fail "A could not dial B: $(grep '^dial' "$work/A/peer.out")"
wait_for 10 "$work/B/peer.out" "^accepted handshake" || fail "B did not finish the handshake of A's connection"

browse=""
for _ in 1 2 3 4 5; do
  browse=$(in_host A timeout 10 avahi-browse -rpt _orvelnet._tcp 2>/dev/null)
  echo "$browse" | grep -E '^=;vethA;IPv4;' | grep -q "\"id=$idB\"" && break
  sleep 0.5
done
line=$(echo "$browse" | grep -E '^=;vethA;IPv4;' | grep "\"id=$idB\"")
echo "avahi-browse in A: $line"
echo "$line" | grep -q '"sec=2"' || fail "avahi-browse in A shows no TXT with sec=2 for B"
echo "$line" | grep -q ';10.213.7.2;' || fail "avahi-browse in A shows B at another address"

# B's daemon goes away and comes back: A drops B from its list, B's advertisement and
# browser fail and start again (2 s later), and A lists B again.
mark=$(wc -l <"$work/A/peer.out")
kill "$(cat "$work/B/avahi.pid")"
for _ in $(seq 50); do kill -0 "$(cat "$work/B/avahi.pid")" 2>/dev/null || break; sleep 0.1; done
(
  dir="$work/B"
  exec nsenter -t "$(cat "$dir/dbus.pid")" -n -m avahi-daemon -f "$dir/avahi-daemon.conf" --no-chroot
) >"$work/B/avahi-again.log" 2>&1 &
pids+=($!)
echo $! >"$work/B/avahi.pid"
restarted=$(now_ms)
came_back=0
while [ $(($(now_ms) - restarted)) -lt 10000 ]; do
  if tail -n +"$((mark + 1))" "$work/A/peer.out" | awk -v id="$idB" '
      /^peers 0$/ { gone = 1 } gone && $0 ~ "^peer id=" id " " { back = 1 } END { exit !back }'; then
    came_back=1
    break
  fi
  sleep 0.1
done
if [ "$came_back" -eq 1 ]; then
  echo "B listed again $(($(now_ms) - restarted)) ms after its daemon came back"
else
  fail "A did not list B again after B's daemon restarted"
fi

[ "$failed" -eq 0 ] && echo "discovery across namespaces: passed"
exit "$failed"
