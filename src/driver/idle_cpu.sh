#!/usr/bin/env bash
# Rough idle CPU of the app's login screen in a real X window (Xvfb): first with nothing
# focused, then with the account input focused (its caret blinks twice a second).
#
#   src/driver/idle_cpu.sh [path/to/vorn_app] [seconds per phase]
#
# Needs xvfb, xdotool and bc. The app keeps its files (and its log file) in a temporary
# XDG data (and state) folder.
set -euo pipefail
APP="${1:-$(dirname "$0")/../../build-host/bin/vorn_app}"
SECS="${2:-20}"
if [ -z "${VORN_IN_XVFB:-}" ]; then
  export VORN_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$APP" "$SECS"
fi
DATA="$(mktemp -d)"
trap 'rm -rf "$DATA"' EXIT
XDG_DATA_HOME="$DATA" XDG_STATE_HOME="$DATA" "$APP" 2>"$DATA/app.log" &
PID=$!
sleep 3
HZ="$(getconf CLK_TCK)"
measure() {
  local t0 t1 s0 s1
  t0="$(awk '{print $14+$15}' "/proc/$PID/stat")"; s0="$(date +%s.%N)"
  sleep "$SECS"
  t1="$(awk '{print $14+$15}' "/proc/$PID/stat")"; s1="$(date +%s.%N)"
  echo "scale=3; ($t1-$t0)*100/$HZ/($s1-$s0)" | bc -l
}
echo "idle, nothing focused:      $(measure) % of one core"
WIN="$(xdotool search --name Vorn | head -1)"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool windowfocus "$WIN"
# The account input's centre is at (640, 316) of the 1280-unit canvas.
xdotool mousemove --window "$WIN" $((640 * WIDTH / 1280)) $((316 * WIDTH / 1280)) click 1
sleep 1
echo "idle, caret blinking:       $(measure) % of one core"
kill "$PID"
wait "$PID" || true
grep -m1 "video:" "$DATA/app.log" || true
