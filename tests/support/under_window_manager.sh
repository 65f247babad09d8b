#!/usr/bin/env bash
# Runs a test program on a real X server with a window manager (Xvfb and openbox), for
# what the offscreen platform cannot show: keys and clicks as the window system
# delivers them (sent with xdotool).
#
# ctest runs each such case through this script, and lists them through it: only with
# LQ_UNDER_WINDOW_MANAGER=1 does it start the X server, else it runs the program as it is.
set -euo pipefail
if [ "${LQ_UNDER_WINDOW_MANAGER:-}" != 1 ]; then
  exec "$@"
fi
say() { echo "under_window_manager: $*" >&2; }
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { say "$tool is missing: run scripts/install-deps.sh"; exit 1; }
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
# Bounded generously, a loaded machine starts them slowly, yet well within a test's time.
bound=60
# Waits up to $bound seconds until the command succeeds; false when it never did.
wait_for() {
  local end=$((SECONDS + bound))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# -displayfd: the server picks a free display, so parallel runs do not collide.
start_xvfb() {
  say "waiting up to ${bound} s for Xvfb to name its display"
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  # Done once it has named the display, or once it has ended without.
  xvfb_answered() { [ -s "$work/display" ] || ! kill -0 "$xvfb" 2>/dev/null; }
  if ! wait_for xvfb_answered || [ ! -s "$work/display" ]; then
    say "Xvfb named no display within ${bound} s (or ended); its log:"
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
}
# The window manager is up once it names itself on the root window and publishes its
# desktops; a window shown before would be left to a window manager still starting.
# Done too once openbox has ended: on a busy machine it may fail to open a display another
# server's shutdown took from under it, and the pair is then started anew.
wm_answered() {
  ! kill -0 "$wm" 2>/dev/null ||
    { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && xdotool get_num_desktops >/dev/null 2>&1; }
}
for attempt in 1 2 3; do
  start_xvfb
  say "waiting up to ${bound} s for openbox on $DISPLAY"
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm=$!
  if ! wait_for wm_answered; then
    say "openbox did not manage $DISPLAY within ${bound} s; its log:"
    cat "$work/wm.log" >&2
    exit 1
  fi
  kill -0 "$wm" 2>/dev/null && break
  say "openbox ended on $DISPLAY (attempt $attempt); its log:"
  cat "$work/wm.log" >&2
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  wm=""
  xvfb=""
  [ "$attempt" -lt 3 ] || exit 1
done
say "running on $DISPLAY with openbox: $*"
export QT_QPA_PLATFORM=xcb
"$@"
