#!/usr/bin/env bash
# Starts and stops the Xorg server with the dummy video driver that the tests needing
# real RandR outputs share (scripts/test starts it before the integration tests).
#
#   xorg_dummy.sh start STATE CONFIG   writes STATE: display=:N, pid=P, dir=D, or reason=...
#   xorg_dummy.sh stop STATE           stops the server by its pid and removes D and STATE
#
# Xorg runs only as root here; elsewhere STATE holds the reason and the tests skip. The
# server's config and log live in a temporary folder D.
set -uo pipefail

action=${1:-}
state=${2:-}
[ -n "$state" ] || { echo "usage: xorg_dummy.sh start|stop STATE [CONFIG]" >&2; exit 2; }

value() { sed -n "s/^$1=//p" "$state" 2>/dev/null | head -n1; }

case "$action" in
start)
  config=${3:?the xorg.conf to use}
  rm -f "$state"
  xorg=$(command -v Xorg || true)
  [ -n "$xorg" ] || xorg=/usr/lib/xorg/Xorg
  if [ "$(id -u)" -ne 0 ]; then
    echo "reason=the Xorg test server needs root" >"$state"
  elif [ ! -x "$xorg" ] || [ ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]; then
    echo "reason=no Xorg with the dummy video driver (xserver-xorg-core, xserver-xorg-video-dummy)" >"$state"
  elif ! dir=$(mktemp -d /tmp/orv-xorg.XXXXXX) || ! cp "$config" "$dir/xorg.conf"; then
    [ -n "${dir:-}" ] && rm -rf "$dir"
    echo "reason=cannot lay out the server's folder with $config" >"$state"
  else
    : >"$dir/display"
    # Its own session, no terminal and no pipe of ctest's: the server outlives this script.
    setsid "$xorg" -displayfd 3 -config "$dir/xorg.conf" -logfile "$dir/Xorg.log" -noreset -nolisten tcp \
      -novtswitch 3>"$dir/display" </dev/null >"$dir/stdout.log" 2>&1 &
    pid=$!
    for _ in $(seq 200); do grep -q '^[0-9][0-9]*$' "$dir/display" && break; sleep 0.025; done
    if grep -q '^[0-9][0-9]*$' "$dir/display"; then
      display=":$(head -n1 "$dir/display")"
      # Without a keyboard driver Xorg falls back to the old xfree86 key codes; desktops
      # today (and Xvfb) have evdev's.
      DISPLAY=$display setxkbmap -rules evdev -model pc105 -layout us
      printf 'display=%s\npid=%s\ndir=%s\n' "$display" "$pid" "$dir" >"$state"
    else
      kill "$pid" 2>/dev/null
      tail -n 20 "$dir/Xorg.log" >&2
      echo "reason=Xorg did not start" >"$state"
      echo "dir=$dir" >>"$state"
    fi
  fi
  sed 's/^/xorg test server: /' "$state"
  ;;
stop)
  pid=$(value pid)
  dir=$(value dir)
  if [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; then
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null
  fi
  [[ "$dir" == /tmp/orv-xorg.* ]] && rm -rf "$dir"
  rm -f "$state"
  ;;
*)
  echo "usage: xorg_dummy.sh start|stop STATE [CONFIG]" >&2
  exit 2
  ;;
esac
exit 0
