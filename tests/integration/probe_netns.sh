#!/usr/bin/env bash
# The connection probe over real mDNS (netns_hosts.sh makes the two machines): the program
# with --probe in A finds the discovery test peer in B, dials it over the veth pair,
# finishes the handshake, greets it, and prints the peer's refusal, whose terminal control
# sequence arrives escaped; the run ends with status 0.
#
#   probe_netns.sh <orvelline> <discovery peer program>
set -uo pipefail

program=${1:?usage: probe_netns.sh <orvelline> <discovery peer program>}
peer=${2:?usage: probe_netns.sh <orvelline> <discovery peer program>}
netns_tag=probe
. "$(dirname "$0")/netns_hosts.sh"
for p in "$program" "$peer"; do [ -x "$p" ] || { echo "no program at $p"; exit 1; }; done
program=$(readlink -f "$program")  # nsenter starts clients in /
peer=$(readlink -f "$peer")
start_hosts

idB="B2B2B2B2-0000-4000-8000-00000000000B"
start_in_host B "$peer" --id "$idB" --name "Rechner B" --dir "$work/B" --seconds 40 \
  --reject $'Rechner B zeigt nichts an.\e[2J' >"$work/B/peer.out" 2>"$work/B/peer.log" &
pids+=($!)

# The probe has a home of its own, and its user defaults name B (its own advertisement is
# in the list too).
home="$work/A/home"
mkdir -p "$home"
printf '{"probeID": "%s"}\n' "$idB" >"$work/A/defaults.json"
start_in_host A env -u DISPLAY -u PULSE_SERVER HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" ORV_DEFAULTS_FILE="$work/A/defaults.json" \
  timeout 40 "$program" --probe >"$work/A/probe.out" 2>"$work/A/probe.log" &
probe=$!
pids+=($probe)
wait "$probe"
status=$?
echo "--- the probe's output (status $status)"
cat "$work/A/probe.out"

[ "$status" -eq 0 ] || fail "the probe ended with status $status"
mapfile -t lines <"$work/A/probe.out"
[ "${#lines[@]}" -eq 3 ] || fail "the probe printed ${#lines[@]} lines, not 3"
[ "${lines[0]:-}" = 'Gefunden: Rechner B, Wege: ["vethA"], Endpunkte: 1, disp=true' ] ||
  fail "line 1: ${lines[0]:-}"
[[ "${lines[1]:-}" =~ ^✅\ Verbunden\ in\ [0-9]+\.[0-9]{2}\ s\ über\ [A-Za-z]+\ \(10\.213\.7\.1\ →\ 10\.213\.7\.2\)$ ]] ||
  fail "line 2: ${lines[1]:-}"
[ "${lines[2]:-}" = 'Antwort: reject(reason: "Rechner B zeigt nichts an.\u{1B}[2J")' ] || fail "line 3: ${lines[2]:-}"
grep -q "^hello id=probe known=0$" "$work/B/peer.out" || fail "B did not get the probe's hello"

[ "$failed" -eq 0 ] && echo "probe across namespaces: passed"
exit "$failed"
