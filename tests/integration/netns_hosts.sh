# Two machines for the DNS-SD tests, sourced by them: two network namespaces joined by a
# veth pair (A at 10.213.7.1 on vethA, B at 10.213.7.2 on vethB), each with its own D-Bus
# system bus and avahi-daemon (private /run and /etc/avahi/services through a mount
# namespace, so nothing reaches the host's daemons or the host's network).
#
# Set netns_tag (a short word for the namespaces' names) before sourcing. Exits 77
# (skipped) with the reason when the machine cannot make namespaces. Offers start_hosts,
# in_host, start_in_host, fail, $work (a directory per host: $work/A, $work/B) and
# $failed; add the pid of every process you start to pids. Everything is stopped by pid
# and the namespaces are deleted on exit, also when a check fails.
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; failed=1; }

[ "$(id -u)" -eq 0 ] || skip "making network namespaces needs root"
for tool in ip unshare nsenter mount avahi-daemon avahi-browse dbus-daemon; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup)"
done
work=$(mktemp -d /tmp/orv-netns.XXXXXX)
nsA="orv${netns_tag}A$$"
nsB="orv${netns_tag}B$$"
pids=()
made=()
failed=0

cleanup() {
  # Children of the namespace holders first (peers), then the daemons, by pid.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for f in "$work"/*/dbus.pid; do [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  for ns in "${made[@]}"; do ip netns del "$ns" 2>/dev/null; done
  if [ "$failed" -ne 0 ]; then
    for log in "$work"/*/*.log "$work"/*/*.out; do
      [ -f "$log" ] && { echo "--- $log"; tail -n 40 "$log"; }
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$nsA" 2>"$work/netns.err" || skip "cannot make a network namespace: $(cat "$work/netns.err")"
made+=("$nsA")
ip netns add "$nsB" || { echo "cannot make the second namespace"; exit 1; }
made+=("$nsB")

# Addresses of this test's own, inside its namespaces only.
ip link add vethA netns "$nsA" type veth peer name vethB netns "$nsB" || { echo "cannot make the veth pair"; exit 1; }
ip -n "$nsA" addr add 10.213.7.1/24 dev vethA
ip -n "$nsB" addr add 10.213.7.2/24 dev vethB
for ns in "$nsA" "$nsB"; do
  ip -n "$ns" link set lo up
done
ip -n "$nsA" link set vethA up
ip -n "$nsB" link set vethB up

# start_host <dir name> <namespace> <host name>: dbus + avahi-daemon in their own mounts.
start_host() {
  local dir="$work/$1" ns=$2 host=$3
  mkdir -p "$dir/services"
  cat >"$dir/avahi-daemon.conf" <<EOF
[server]
host-name=$host
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
EOF
  # ip netns exec, unshare and exec each keep the pid: $! is the daemon's.
  ip netns exec "$ns" unshare -m --propagation private bash -c "
    mount -t tmpfs tmpfs /run && mount --bind '$dir/services' /etc/avahi/services &&
    mkdir -p /run/dbus /run/avahi-daemon &&
    dbus-daemon --system --fork --print-pid >'$dir/dbus.pid' &&
    exec avahi-daemon -f '$dir/avahi-daemon.conf' --no-chroot" >"$dir/avahi.log" 2>&1 &
  pids+=($!)
  echo $! >"$dir/avahi.pid"
}

# in_host <dir name> <command...>: run a client in that host's namespaces.
in_host() {
  local dir="$work/$1"; shift
  nsenter -t "$(cat "$dir/avahi.pid")" -n -m "$@"
}
# start_in_host <dir name> <command...> &: the same in the background; the job's pid is
# the client's own (the subshell and nsenter exec), so it can be stopped by pid.
start_in_host() {
  local dir="$work/$1"; shift
  exec nsenter -t "$(cat "$dir/avahi.pid")" -n -m "$@"
}

# start_hosts: both machines, host names orvhosta and orvhostb, ready to publish.
start_hosts() {
  start_host A "$nsA" orvhosta
  start_host B "$nsB" orvhostb
  for h in A B; do
    for _ in $(seq 100); do grep -q "Server startup complete" "$work/$h/avahi.log" && break; sleep 0.1; done
    grep -q "Server startup complete" "$work/$h/avahi.log" || { failed=1; echo "avahi-daemon in $h did not start"; exit 1; }
  done
}
