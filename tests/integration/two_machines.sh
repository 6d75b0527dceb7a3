#!/usr/bin/env bash
# The whole program on two machines, driven only from outside as a user would. Each machine
# (netns_hosts.sh: a network namespace with its own D-Bus system bus and avahi-daemon) gets
# its own X server, PulseAudio daemon, session bus, home directory and defaults file, and
# runs `orvelline` with its window. The test clicks with xdotool on each machine's own X
# server, types on B's own keyboard (keyboard.py), and reads the screens with screenshots
# (into the artifacts directory, named by step) and the programs' log files. It stops at
# the first step that fails.
#
#   two_machines.sh <orvelline>
#
# Exits 77 (skipped) with the reason where the machine cannot make namespaces.
set -uo pipefail

program=${1:?usage: two_machines.sh <orvelline>}
netns_tag=two
here=$(cd "$(dirname "$0")" && pwd)
. "$here/netns_hosts.sh"
for tool in Xvfb xdotool import convert display xrandr xdpyinfo xev setxkbmap pulseaudio pactl python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup)"
done
xorg=$(command -v Xorg || echo /usr/lib/xorg/Xorg)
[ -x "$xorg" ] && [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] && [ -e /usr/lib/xorg/modules/input/inputtest_drv.so ] ||
  skip "no Xorg with the dummy video and inputtest input drivers (xserver-xorg-core, xserver-xorg-video-dummy)"
[ -x "$program" ] || { echo "no program at $program"; exit 1; }
program=$(readlink -f "$program")  # nsenter starts clients in /
artifacts=${ORV_ARTIFACTS:-artifacts}/two-machines
mkdir -p "$artifacts"
artifacts=$(readlink -f "$artifacts")
rm -f "$artifacts"/*.png
find=("python3" "$here/screen_find.py")
started=$SECONDS
# The programs' logs go to the artifacts too, however the run ends.
save_logs() {
  for h in A B; do
    [ -f "$work/$h/home/Library/Logs/Orvelline.log" ] && cp "$work/$h/home/Library/Logs/Orvelline.log" "$artifacts/$h-Orvelline.log"
    [ -f "$work/$h/program.out" ] && cp "$work/$h/program.out" "$artifacts/$h-program.out"
  done
}
# The programs end first, by their quit sequence, while their X and sound servers still run.
stop_programs() {
  for h in A B; do [ -n "${program_pid[$h]:-}" ] && kill "${program_pid[$h]}" 2>/dev/null; done
  for h in A B; do [ -n "${program_pid[$h]:-}" ] && wait "${program_pid[$h]}" 2>/dev/null; done
}
trap 'stop_programs; save_logs; cleanup' EXIT

# The panels: A's desktop is 1920x1080 in a framebuffer large enough for a virtual display
# beside it; B's is 1280x720, the size of the stream it shows.
declare -A panel=([A]=1920x1080 [B]=1280x720)
declare -A host=([A]=rechner-a [B]=rechner-b)
declare -A install_id=([A]=A1A1A1A1-0000-4000-8000-00000000000A [B]=B2B2B2B2-0000-4000-8000-00000000000B)
declare -A display
declare -A program_pid

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# stop_at <step>: the step failed: screenshots of both screens, then out (cleanup says the rest).
stop_at() {
  fail "$*"
  for h in A B; do [ -n "${display[$h]:-}" ] && shot "$h" "failed"; done
  echo "two machines: stopped after $((SECONDS - started)) s; screenshots in $artifacts"
  exit 1
}
passed() { echo "--- step passed at $((SECONDS - started)) s: $*"; }

# start_x <machine>: A's X server is Xvfb, its framebuffer started at its largest size
# (virtual displays grow the desktop into it) and set to the panel's size. B's is Xorg with
# the dummy video driver and a keyboard of its own (the "inputtest" driver, typed on
# through keyboard.py): keys from XTEST are what the displaying program itself injects, so
# it passes them by, while a keyboard's keys are the user's.
start_x() {
  local h=$1 dir="$work/$1"
  local size=${panel[$h]}
  : >"$dir/display"
  if [ "$h" = A ]; then
    Xvfb -displayfd 3 -screen 0 8192x4096x24 +extension RANDR -noreset -nolisten tcp \
      3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  else
    cat >"$dir/xorg.conf" <<EOF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 32768
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5-1000
  VertRefresh 5-200
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "$size"
    Virtual ${size/x/ }
  EndSubSection
EndSection
Section "InputDevice"
  Identifier "keyboard"
  Driver "inputtest"
  Option "SocketPath" "$dir/keyboard.socket"
  Option "DeviceType" "Keyboard"
EndSection
Section "ServerLayout"
  Identifier "layout"
  Screen "screen"
  InputDevice "keyboard" "CoreKeyboard"
EndSection
EOF
    "$xorg" -displayfd 3 -config "$dir/xorg.conf" -logfile "$dir/xorg.log" -noreset -nolisten tcp \
      -novtswitch 3>"$dir/display" </dev/null >"$dir/xorg.out" 2>&1 &
  fi
  pids+=($!)
  for _ in $(seq 200); do grep -q '^[0-9][0-9]*$' "$dir/display" && break; sleep 0.05; done
  grep -q '^[0-9][0-9]*$' "$dir/display" || stop_at "the X server of $h did not start"
  display[$h]=":$(head -n1 "$dir/display")"
  if [ "$h" = A ]; then
    local w=${size%x*} hh=${size#*x}
    DISPLAY=${display[$h]} xrandr --newmode "${size}_orv" 148.5 "$w" 2008 2052 2200 "$hh" 1084 1089 1125 +hsync +vsync &&
      DISPLAY=${display[$h]} xrandr --addmode screen "${size}_orv" &&
      DISPLAY=${display[$h]} xrandr --output screen --mode "${size}_orv" &&
      DISPLAY=${display[$h]} xrandr --fb "$size" || stop_at "cannot set A's screen to $size"
  else
    # Without a keyboard map of its own Xorg takes the old xfree86 key codes; keyboards
    # today (and keyboard.py) have evdev's.
    DISPLAY=${display[$h]} setxkbmap -rules evdev -model pc105 -layout us || stop_at "cannot set B's keyboard map"
  fi
}
# type_on_B <keycode>...: a chord on B's own keyboard, typed by one keyboard.py for the run.
type_on_B() {
  if [ -z "${keyboard_pid:-}" ]; then
    coproc keyboard { exec python3 "$here/keyboard.py" "$work/B/keyboard.socket" 2>>"$work/B/keyboard.log"; }
    keyboard_pid=$keyboard_PID
    pids+=("$keyboard_pid")
  fi
  echo "$*" >&"${keyboard[1]}" && local reply && read -r -t 10 reply <&"${keyboard[0]}" && [ "$reply" = ok ]
}

# start_sound <machine>: a PulseAudio daemon with a null sink, its socket in the machine's folder.
start_sound() {
  local dir="$work/$1/pulse"
  mkdir -p "$dir/run" "$dir/state"
  DBUS_SESSION_BUS_ADDRESS=disabled: PULSE_RUNTIME_PATH="$dir/run" PULSE_STATE_PATH="$dir/state" \
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
    -L "module-null-sink sink_name=orv_$1 rate=48000 channels=2" -L "module-native-protocol-unix" \
    --log-target=file:"$dir/pulse.log" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do PULSE_SERVER="unix:$dir/run/native" pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  PULSE_SERVER="unix:$dir/run/native" pactl info >/dev/null 2>&1 || stop_at "the sound server of $1 did not start"
}

# start_session_bus <machine>: the desktop session's D-Bus (Qt asks it for the tray and
# accessibility), at a socket in the machine's folder.
start_session_bus() {
  local dir="$work/$1"
  dbus-daemon --session --nofork --address="unix:path=$dir/session-bus" --print-address=3 \
    3>"$dir/session-bus.address" >"$dir/session-bus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$dir/session-bus.address" ] && break; sleep 0.05; done
  [ -s "$dir/session-bus.address" ] || stop_at "the session bus of $1 did not start"
}

# machine <machine>: everything but the program; the home holds the defaults file.
machine() {
  local h=$1 dir="$work/$1"
  start_x "$h"
  start_sound "$h"
  start_session_bus "$h"
  mkdir -p "$dir/home/.config" "$dir/home/.local/share" "$dir/runtime"
  chmod 700 "$dir/runtime"
  printf '{"installID": "%s", "appLanguage": "de", "autoReconnect": true, "arrangement": "extended"}\n' \
    "${install_id[$h]}" >"$dir/defaults.json"
}

# start_program <machine>: the normal start, in the machine's namespaces with a host name of
# its own (a UTS namespace: the card shows the computer's name).
start_program() {
  local h=$1 dir="$work/$1"
  ( start_in_host "$h" unshare -u bash -c 'hostname "$0" && exec "$@"' "${host[$h]}" \
      env -i PATH="$PATH" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
      XDG_DATA_HOME="$dir/home/.local/share" XDG_RUNTIME_DIR="$dir/runtime" \
      ORV_DEFAULTS_FILE="$dir/defaults.json" DISPLAY="${display[$h]}" \
      PULSE_SERVER="unix:$dir/pulse/run/native" DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$dir/session-bus.address")" \
      QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software LANG=de_DE.UTF-8 \
      "$program" >>"$dir/program.out" 2>&1 ) &
  program_pid[$h]=$!
  pids+=($!)
}
log_of() { echo "$work/$1/home/Library/Logs/Orvelline.log"; }

# wait_until <seconds> <command...>: polls the command until it succeeds.
wait_until() {
  local deadline=$(($(now_ms) + $1 * 1000)); shift
  while [ "$(now_ms)" -lt "$deadline" ]; do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
logged() { grep -qF -- "$2" "$(log_of "$1")" 2>/dev/null; }

# shot <machine> <label>: the whole screen into the artifacts (and $work/<machine>/last.png).
shot() {
  local h=$1 file
  shots=$((shots + 1))
  file="$artifacts/$(printf "%02d" "$shots")-$1-$2.png"
  DISPLAY=${display[$h]} import -window root "$file" 2>/dev/null && cp "$file" "$work/$h/last.png"
}
shots=0

# The main window's id and its place on the screen.
# Both are titled "Orvelline": the main window is 780 wide, the pairing window 420.
window_of() { window_by_width "$1" 780; }
pairing_window_of() { window_by_width "$1" 420; }
window_by_width() {
  local w
  for w in $(DISPLAY=${display[$1]} xdotool search --onlyvisible --name '^Orvelline$' 2>/dev/null); do
    DISPLAY=${display[$1]} xdotool getwindowgeometry --shell "$w" | grep -qx "WIDTH=$2" && { echo "$w"; return 0; }
  done
  return 1
}
window_geometry() {  # sets wx wy ww wh
  eval "$(DISPLAY=${display[$1]} xdotool getwindowgeometry --shell "$2" | sed 's/^X=/wx=/;s/^Y=/wy=/;s/^WIDTH=/ww=/;s/^HEIGHT=/wh=/' | grep '^w[xywh]=')"
}
# pills_in_window <machine>: the window's accent pills in screen coordinates, one per line.
# The buttons are found from the picture alone: the prominent pill is the one place that
# the accent gradient fills at a button's size, and the card of a nearby computer has one.
pills_in_window() {
  local h=$1 w wx wy ww wh
  w=$(${2:-window_of} "$h") || return 1
  [ -n "$w" ] || return 1
  window_geometry "$h" "$w"
  DISPLAY=${display[$h]} import -window "$w" "$work/$h/window.png" 2>/dev/null || return 1
  "${find[@]}" pills "$work/$h/window.png" | while read -r x y pw ph; do
    echo "$((wx + x)) $((wy + y)) $pw $ph"
  done
}
has_pills() { [ -n "$(pills_in_window "$1" "${2:-window_of}")" ]; }
click() { DISPLAY=${display[$1]} xdotool mousemove --sync "$2" "$3" click 1; }

# ------------------------------------------------------------------------------------------
start_hosts
machine A
machine B
echo "A: X ${display[A]}, B: X ${display[B]}"
start_program A
start_program B

# (1) Both programs start, and each window lists the other machine's card under "Macs in
# der Nähe": the log names the found peer and the window holds its card's prominent button.
for h in A B; do
  other=$([ "$h" = A ] && echo B || echo A)
  wait_until 30 window_of "$h" >/dev/null || stop_at "(1) the window of $h did not appear"
  wait_until 30 has_pills "$h" || { shot "$h" "no-card"; stop_at "(1) $h's window shows no nearby computer's card"; }
done
for h in A B; do shot "$h" "1-cards"; done
passed "(1) both windows show the other machine's card"

# (2) A clicks "Diesen Mac dort zeigen" on B's card. B's panel is smaller than A's, so the
# card's first, prominent button is "MacBook hier zeigen" and the plain "Diesen Mac dort
# zeigen" is the one right below it in the card's column of buttons.
send_button() {  # "x y" of the plain pill right below A's prominent one
  local px py pw ph w wx wy ww wh
  read -r px py pw ph < <(pills_in_window A) || return 1
  w=$(window_of A) || return 1
  window_geometry A "$w"
  "${find[@]}" plain-pills "$work/A/window.png" |
    awk -v px="$((px - wx))" -v py="$((py - wy))" '$2 > py && $2 - py < 60 && ($1 - px) ^ 2 < 3600 {print $1, $2}' |
    sort -k2 -n | head -n1 | { read -r x y && echo "$((wx + x)) $((wy + y))"; }
}
# click_send <what happens>: clicks the button until that follows (a click that lands
# while the card is being laid out again is lost, and a user clicks again).
click_send() {
  local attempt sx sy
  for attempt in 1 2 3; do
    wait_until 5 send_button >/dev/null || return 1
    read -r sx sy < <(send_button)
    click A "$sx" "$sy"
    wait_until 5 "$@" && return 0
  done
  return 1
}
click_send pairing_window_of A >/dev/null || stop_at "(2) \"Diesen Mac dort zeigen\" on B's card opened no pairing on A"
pairing_code() {  # pairing_code <machine>: "<glyphs> <signature>" of the pairing window's code
  local w
  w=$(pairing_window_of "$1") || return 1
  DISPLAY=${display[$1]} import -window "$w" "$work/$1/pairing.png" 2>/dev/null || return 1
  "${find[@]}" code "$work/$1/pairing.png"
}
# The code has arrived when the large line holds six glyphs (before, it shows three dashes).
code_shown() { [ "$(pairing_code "$1" | cut -d' ' -f1)" = 6 ]; }
for h in A B; do
  wait_until 15 code_shown "$h" || { shot A "2-no-code"; shot B "2-no-code"; stop_at "(2) $h shows no pairing code"; }
done
for h in A B; do shot "$h" "2-pairing"; done
codeA=$(pairing_code A) codeB=$(pairing_code B)
# Drawn by the same program with the same fonts, equal codes give equal ink.
[ "$codeA" = "$codeB" ] || stop_at "(2) the pairing codes differ: A $codeA, B $codeB"
# "Code stimmt überein" is the pairing window's one prominent pill, drawn faded (and so not
# found) until it can be clicked.
for h in A B; do
  wait_until 10 has_pills "$h" pairing_window_of || stop_at "(2) $h's confirm button did not become clickable"
  read -r px py pw ph < <(pills_in_window "$h" pairing_window_of)
  click "$h" "$px" "$py"
done
for h in A B; do
  wait_until 15 bash -c "! DISPLAY=${display[$h]} xdotool search --onlyvisible --name '^Orvelline\$' getwindowgeometry --shell %@ 2>/dev/null | grep -qx WIDTH=420" ||
    stop_at "(2) $h's pairing window stayed open after both confirmed"
done
passed "(2) both pairing windows showed the same code and both were confirmed"

# (3) B shows A's virtual display: a test picture (four coloured fields and a grey ramp) is
# painted on the virtual display's place of A's desktop (its RandR monitor) as the root
# window's background, and must appear in B's full-screen stream window.
virtual_monitor() {  # "<w>x<h>+<x>+<y>" of A's monitor that is not its own screen
  DISPLAY=${display[A]} xrandr --listmonitors | sed 1d | grep -v ' screen$' |
    grep -oE '[0-9]+/[0-9]+x[0-9]+/[0-9]+\+[0-9]+\+[0-9]+' | sed -E 's#/[0-9]+##g' | head -n1 | grep .
}
wait_until 20 virtual_monitor >/dev/null || stop_at "(3) no virtual display appeared on A"
monitor=$(virtual_monitor)
read -r vw vh vx vy < <(echo "$monitor" | tr 'x+' '  ')
root_size=$(DISPLAY=${display[A]} xdpyinfo | awk '/dimensions:/ {print $2}')
convert -size "${vw}x${vh}" xc:'#e02020' \
  \( -size "$((vw / 2))x$((vh / 2))" xc:'#20c040' \) -geometry +"$((vw / 2))"+0 -composite \
  \( -size "$((vw / 2))x$((vh / 2))" xc:'#2040e0' \) -geometry +0+"$((vh / 2))" -composite \
  \( -size "$((vh / 2))x$((vw / 2))" gradient:white-black -rotate 90 \) -geometry +"$((vw / 2))"+"$((vh / 2))" -composite \
  "$work/picture.png"
convert -size "$root_size" xc:black "$work/picture.png" -geometry +"$vx"+"$vy" -composite "$work/A/root.png"
# display(1) sets the background and ends with status 1 even when it worked: A's own screen
# tells whether it did.
DISPLAY=${display[A]} display -window root "$work/A/root.png" 2>/dev/null
DISPLAY=${display[A]} import -window root -crop "$monitor" "$work/A/virtual.png" 2>/dev/null &&
  "${find[@]}" picture "$work/A/virtual.png" "$work/picture.png" 8 >/dev/null ||
  stop_at "(3) cannot paint the test picture on A's virtual display"
stream_shows_picture() {
  DISPLAY=${display[B]} import -window root "$work/B/stream.png" 2>/dev/null &&
    "${find[@]}" picture "$work/B/stream.png" "$work/picture.png" 24 >"$work/B/picture.out"
}
wait_until 20 stream_shows_picture || { shot A "3-picture"; shot B "3-stream"; stop_at "(3) B's screen does not show A's test picture ($(cat "$work/B/picture.out"))"; }
shot A "3-picture"
shot B "3-stream"
passed "(3) B's screen shows the test picture of A's virtual display ($(cat "$work/B/picture.out"))"

# (4) The shortcut moves the keyboard. A key pressed on B's keyboard goes to A while B
# forwards its input: a window of xev(1) holds A's keyboard focus and tells what arrives
# there. After Control+Alt+Super+Return on B (B's log then says it forwards no more), a key
# stays on B; after the shortcut again, keys go to A once more. The keys travel one
# connection in order, so when the last has arrived, the one in between would have too.
DISPLAY=${display[A]} xev -geometry 300x100+0+900 -name orv-keys >"$work/A/keys.out" 2>&1 &
pids+=($!)
keys_window() { DISPLAY=${display[A]} xdotool search --name '^orv-keys$' 2>/dev/null | head -n1 | grep .; }
wait_until 10 keys_window >/dev/null || stop_at "(4) the key window did not open on A"
DISPLAY=${display[A]} xdotool windowfocus --sync "$(keys_window)" || stop_at "(4) cannot give A's key window the focus"
arrived() { grep -q "keysym 0x[0-9a-f]*, $1)" "$work/A/keys.out"; }
# logged_since <machine> <line> <text>: the text in the log after that many lines.
logged_since() { tail -n +"$(($2 + 1))" "$(log_of "$1")" | grep -qF -- "$3"; }
log_lines() { wc -l <"$(log_of "$1")"; }
shortcut=(37 64 133 36)  # Control_L Alt_L Super_L Return
type_on_B 53 || stop_at "(4) cannot type on B's keyboard"  # x
wait_until 10 arrived x || stop_at "(4) a key pressed on B did not reach A while B forwards"
mark=$(log_lines B)
type_on_B "${shortcut[@]}"
wait_until 10 logged_since B "$mark" "weitergeleitet=false" || stop_at "(4) B still forwards after the shortcut"
type_on_B 29  # y
mark=$(log_lines B)
type_on_B "${shortcut[@]}"
wait_until 10 logged_since B "$mark" "weitergeleitet=true" || stop_at "(4) B does not forward after the shortcut again"
type_on_B 52  # z
wait_until 10 arrived z || stop_at "(4) the shortcut did not give A the keyboard back"
arrived y && stop_at "(4) a key pressed on B reached A while the shortcut kept the keyboard on B"
shot A "4-keys"
passed "(4) the shortcut moves the keyboard between the two machines"

# (5) "Trennen" on A's session panel ends both sides, and no virtual display remains on A.
# The button is the session panel's last plain pill, right-aligned at the foot of the
# connection card: of the plain pills the lowest of a short label's width.
trennen_button() {  # "x y" of the button in A's main window
  local w wx wy ww wh
  w=$(window_of A) || return 1
  window_geometry A "$w"
  DISPLAY=${display[A]} import -window "$w" "$work/A/window.png" 2>/dev/null || return 1
  "${find[@]}" plain-pills "$work/A/window.png" | awk '$3 >= 60 && $3 <= 140' | sort -k2 -n | tail -n1 |
    { read -r x y _ _ && echo "$((wx + x)) $((wy + y))"; }
}
session_ended() {  # B's stream window is gone and A has no virtual display
  ! virtual_monitor >/dev/null && ! stream_shows_picture
}
wait_until 10 trennen_button >/dev/null || { shot A "5-no-button"; stop_at "(5) no \"Trennen\" button in A's session panel"; }
read -r tx ty < <(trennen_button)
shot A "5-session"
click A "$tx" "$ty"
wait_until 15 session_ended || stop_at "(5) after \"Trennen\" a virtual display remains on A or B still shows it"
shot A "5-ended"
shot B "5-ended"
passed "(5) \"Trennen\" ended both sides; no virtual display remains on A"

# (6) A second connection needs no pairing: the click starts the stream at once, and no
# pairing window opens on either side.
wait_until 15 send_button >/dev/null || stop_at "(6) B's card did not come back on A"
click_send virtual_monitor >/dev/null || stop_at "(6) the second connection made no virtual display on A"
wait_until 20 stream_shows_picture || stop_at "(6) B's screen does not show A's test picture again"
for h in A B; do pairing_window_of "$h" >/dev/null && stop_at "(6) $h asked for a pairing again"; done
shot B "6-stream"
passed "(6) the second connection needed no pairing"

# (7) Killing B's program: A shows its message (the banner in its window, found as a wide
# band of its faint orange; the orange chips are narrower), and with
# the automatic reconnect on, the stream comes back when B starts again, with no pairing.
message_shown() {
  local w
  w=$(window_of A) || return 1
  DISPLAY=${display[A]} import -window "$w" "$work/A/window.png" 2>/dev/null &&
    "${find[@]}" banner "$work/A/window.png" | grep -q .
}
message_shown && stop_at "(7) A shows a message before B's program ended"
kill -KILL "${program_pid[B]}"
wait "${program_pid[B]}" 2>/dev/null
program_pid[B]=""
wait_until 20 message_shown || stop_at "(7) A shows no message after B's program was killed"
shot A "7-message"
start_program B
wait_until 40 stream_shows_picture || stop_at "(7) A did not come back to B after B started again"
for h in A B; do pairing_window_of "$h" >/dev/null && stop_at "(7) $h asked for a pairing again"; done
shot A "7-back"
shot B "7-back"
passed "(7) A showed its message when B's program died and came back when B started again"

# (8) The connection probe finds both programs and prints their answers. It runs in A's
# namespace (a third machine would need a third avahi-daemon and a bridge, for no more
# than a second view of the same advertisements), once for each program by its id.
probe() {  # probe <id> <out>
  local home="$work/probe-home"
  mkdir -p "$home"
  printf '{"probeID": "%s"}\n' "$1" >"$work/probe-defaults.json"
  in_host A env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" ORV_DEFAULTS_FILE="$work/probe-defaults.json" \
    timeout 40 "$program" --probe >"$2" 2>"$2.log"
}
for h in A B; do
  probe "${install_id[$h]}" "$work/probe-$h.out"
  status=$?
  echo "--- the probe of ${host[$h]} (status $status):"
  cat "$work/probe-$h.out"
  cp "$work/probe-$h.out" "$artifacts/probe-$h.out"
  grep -q "^Gefunden: ${host[$h]}, " "$work/probe-$h.out" || stop_at "(8) the probe did not find ${host[$h]}"
  grep -q "^Antwort: " "$work/probe-$h.out" || stop_at "(8) the probe printed no answer of ${host[$h]}"
done
passed "(8) the probe found both programs and printed their answers"

echo "two machines: every step passed in $((SECONDS - started)) s"
exit "$failed"
