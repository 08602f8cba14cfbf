#!/bin/sh
# `make sim` on a machine without a display: run-sim.sh must play the demo
# headless, write PNG frames and say where they are.
#   check_run_sim.sh RUN_SIM SIMULATOR FRAMES_DIR
set -eu
run_sim=$1
sim=$2
frames=$3
out=$(env -u DISPLAY -u WAYLAND_DISPLAY sh "$run_sim" "$sim" "$frames") || {
  echo "run-sim.sh failed: $out"
  exit 1
}
echo "$out"
where=$(cd "$frames" && pwd)
echo "$out" | grep -q "are in $where/" || { echo "the folder of the frames is not named"; exit 1; }
count=0
for f in "$where"/frame-*.png; do
  magic=$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')
  [ "$magic" = "89504e470d0a1a0a" ] || { echo "$f is not a PNG file"; exit 1; }
  count=$((count + 1))
done
[ "$count" -ge 40 ] || { echo "only $count frames"; exit 1; }
grep -q "SERVE -> PLAY" "$where/sim.log" || { echo "the demo never launched a ball"; exit 1; }
