#!/usr/bin/env bash
# Runs a test program on a real X server with a window manager (Xvfb and openbox), for
# what the offscreen platform cannot show: keys and clicks as the window system
# delivers them (sent with xdotool).
set -euo pipefail
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
work="$(mktemp -d)"
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# -displayfd: the server picks a free display, so parallel runs do not collide.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
# Bounded generously: a loaded machine starts them slowly.
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >"$work/wm.log" 2>&1 &
wm=$!
# The window manager is up once it names itself on the root window and publishes its
# desktops; a window shown before would be left to a window manager still starting.
wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && xdotool get_num_desktops >/dev/null 2>&1
}
for _ in $(seq 600); do wm_ready && break; sleep 0.1; done
wm_ready || { echo "openbox did not start" >&2; cat "$work/wm.log" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb
"$@"
