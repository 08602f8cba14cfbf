#!/bin/sh
# What `make sim` starts: the simulator's window when a display works; when
# none does (no $DISPLAY or $WAYLAND_DISPLAY, or one that no server answers,
# as over ssh once the X forwarding is gone), a short autoplay demo run
# headless, written as PNG frames and an animated GIF, after a line that
# says why. The demo runs no controller bridge (unless the options given
# bring a script, whose controller lines may need one): like every headless
# run it binds no port of the machine.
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

case " $* " in
  *" --headless "*) exec "$sim" "$@" ;; # asked for: no window wanted
esac
if out=$("$sim" --check-display 2>&1); then
  exec "$sim" "$@"
fi
why=$(printf '%s\n' "$out" | sed -n 's/^sim: no display: //p' | tail -n 1)
[ -n "$why" ] || why=$out

# The demo's length is the game's --seconds: the one the options give after
# their "--" (make sim SIM_ARGS="-- --seconds 5"), else 12 s. The game takes
# one --seconds only, so the script adds its own only when there is none.
seconds=
after_dashes=0
want_value=0
for a in "$@"; do
  if [ "$want_value" -eq 1 ]; then
    seconds=$a
    want_value=0
  elif [ "$after_dashes" -eq 1 ] && [ "$a" = "--seconds" ]; then
    want_value=1
  elif [ "$a" = "--" ]; then
    after_dashes=1
  fi
done
if [ -z "$seconds" ]; then
  seconds=12
  if [ "$after_dashes" -eq 1 ]; then
    set -- "$@" --seconds "$seconds"
  else
    set -- "$@" -- --seconds "$seconds"
  fi
fi
echo "No display works: $why."
echo "Playing a ${seconds} s autoplay demo headless instead."
rm -rf "$frames"
mkdir -p "$frames"
bridge=--no-bridge
case " $* " in
  *" --input "*) bridge= ;;
esac
status=0
"$sim" --headless --autoplay $bridge --data "$frames/data" --frames "250:$frames" --gif "100:$frames/demo.gif" \
  "$@" 2>"$frames/sim.log" || status=$?
where=$(cd "$frames" && pwd)
count=$(ls "$where" | grep -c '^frame-.*\.png$' || true)
if [ "$status" -ne 0 ] || [ "$count" -eq 0 ]; then
  echo "The demo failed (status $status); its log:" >&2
  cat "$where/sim.log" >&2
  exit 1
fi
echo "$count PNG frames, one every 250 ms of the game, are in $where/"
echo "(first $where/$(ls "$where" | grep '^frame-' | head -n 1), log $where/sim.log);"
echo "the whole demo is the animated $where/demo.gif."
echo "With a display, 'make sim' opens the simulator's window instead."
