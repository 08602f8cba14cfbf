#!/bin/sh
# What `make sim` starts: the simulator's window when there is a display;
# without one ($DISPLAY and $WAYLAND_DISPLAY unset), a short autoplay demo run
# headless, written as PNG frames, and where to find them.
#
#   run-sim.sh SIMULATOR FRAMES_DIR [simulator options ...]
set -eu
if [ $# -lt 2 ]; then
  echo "usage: run-sim.sh SIMULATOR FRAMES_DIR [simulator options ...]" >&2
  exit 2
fi
sim=$1
frames=$2
shift 2

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$sim" "$@"
fi

seconds=12
echo "No display (neither \$DISPLAY nor \$WAYLAND_DISPLAY is set): playing a ${seconds} s autoplay demo headless."
rm -rf "$frames"
mkdir -p "$frames"
status=0
"$sim" --headless --autoplay --data "$frames/data" --frames "250:$frames" "$@" -- --seconds "$seconds" \
  2>"$frames/sim.log" || status=$?
where=$(cd "$frames" && pwd)
count=$(ls "$where" | grep -c '^frame-.*\.png$' || true)
if [ "$status" -ne 0 ] || [ "$count" -eq 0 ]; then
  echo "The demo failed (status $status); its log:" >&2
  cat "$where/sim.log" >&2
  exit 1
fi
echo "$count PNG frames, one every 250 ms of the game, are in $where/"
echo "(first $where/$(ls "$where" | grep '^frame-' | head -n 1), log $where/sim.log)."
echo "With a display, 'make sim' opens the simulator's window instead."
