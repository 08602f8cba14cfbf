#!/bin/sh
# `make sim` on a machine where no display works: run-sim.sh must say why,
# play the demo headless without a bridge, bind no socket to any address
# (seen with strace), write PNG frames and the GIF and say where they are.
# Two ways to have no display: none set, and a stale $DISPLAY that no X
# server answers (as over ssh once the forwarding is gone). With XVFB_RUN
# given, also a display that works: then it opens the window.
#   check_run_sim.sh RUN_SIM SIMULATOR FRAMES_DIR [XVFB_RUN]
set -eu
run_sim=$1
sim=$2
frames=$3
xvfb_run=${4:-}
stale=:4242
if [ -e /tmp/.X11-unix/X4242 ]; then
  echo "an X server answers on $stale: pick another display number for this test"
  exit 1
fi

command -v strace >/dev/null || { echo "strace is needed (apt-get install strace)"; exit 1; }
calls=$frames.calls

mkdir -p "$(dirname "$frames")"

check() { # WHY_EXPECTED SECONDS ENV... [-- SIMULATOR OPTIONS]
  why=$1
  seconds=$2
  shift 2
  envs=
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do envs="$envs $1"; shift; done
  [ $# -gt 0 ] && shift
  # shellcheck disable=SC2086 # the settings are words without blanks
  out=$(env -u WAYLAND_DISPLAY $envs strace -f -qq -e trace=bind -o "$calls" sh "$run_sim" "$sim" "$frames" "$@") || {
    echo "run-sim.sh failed: $out"
    exit 1
  }
  if grep -q 'bind(' "$calls"; then echo "the demo bound a socket:"; grep 'bind(' "$calls"; exit 1; fi
  echo "$out"
  echo "$out" | grep -qF "No display works: $why" || { echo "the reason '$why' is not given"; exit 1; }
  echo "$out" | grep -qF "Playing a $seconds s autoplay demo" || { echo "not a $seconds s demo"; exit 1; }
  where=$(cd "$frames" && pwd)
  echo "$out" | grep -q "are in $where/" || { echo "the folder of the frames is not named"; exit 1; }
  count=0
  for f in "$where"/frame-*.png; do
    magic=$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')
    [ "$magic" = "89504e470d0a1a0a" ] || { echo "$f is not a PNG file"; exit 1; }
    count=$((count + 1))
  done
  # A frame every 250 ms of the game, so about four a second.
  [ "$count" -ge $((seconds * 4 - 8)) ] || { echo "only $count frames in a $seconds s demo"; exit 1; }
  grep -q "^nrxbrikfall: exit after " "$where/sim.log" || { echo "the game did not end on its --seconds"; exit 1; }
  [ "$(head -c 6 "$where/demo.gif")" = "GIF89a" ] || { echo "no GIF"; exit 1; }
  grep -q "SERVE -> PLAY" "$where/sim.log" || { echo "the demo never launched a ball"; exit 1; }
  if grep -q "bridge" "$where/sim.log"; then echo "the demo ran a bridge:"; grep bridge "$where/sim.log"; exit 1; fi
}

check 'neither $DISPLAY nor $WAYLAND_DISPLAY is set' 12 -u DISPLAY
check "SDL could not open \$DISPLAY=\"$stale\"" 12 DISPLAY=$stale
# The user's own length (make sim SIM_ARGS="-- --seconds 5"): the game's
# one --seconds, not a second one from the script (a usage error).
check 'neither $DISPLAY nor $WAYLAND_DISPLAY is set' 5 -u DISPLAY -- -- --seconds 5

if [ -n "$xvfb_run" ]; then
  out=$("$xvfb_run" -a -s "-screen 0 1280x1024x24" sh "$run_sim" "$sim" "$frames-window" --no-bridge \
    --data "$frames-window-data" -- --seconds 1 2>&1) || { echo "the window run failed: $out"; exit 1; }
  echo "$out"
  if echo "$out" | grep -q "No display works"; then echo "a working display was not used"; exit 1; fi
  echo "$out" | grep -q "^sim: keys: " || { echo "no window was opened"; exit 1; }
  echo "$out" | grep -q "^nrxbrikfall: exit after " || { echo "the game did not run"; exit 1; }
fi
