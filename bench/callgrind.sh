#!/bin/sh
# Instructions per frame under valgrind's callgrind: runs brikfall-frames for
# FRAMES frames with counting switched on only around the frames and prints
# the total divided by FRAMES. Stable on a noisy machine, unlike a timing.
#
#   bench/callgrind.sh FRAMES_PROGRAM SCENE PANEL [FRAMES]
set -eu
prog=$1 scene=$2 panel=$3 frames=${4:-20}
command -v valgrind >/dev/null 2>&1 || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }
out=$(mktemp "${TMPDIR:-/tmp}/brikfall-callgrind.XXXXXX")
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
    "$prog" "$scene" "$panel" "$frames" >/dev/null 2>"$out.log" || {
    cat "$out.log" >&2; rm -f "$out.log"; exit 1; }
rm -f "$out.log"
total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out" | head -n 1)
[ -n "$total" ] || total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out" | head -n 1)
[ -n "$total" ] || { echo "callgrind.sh: no instruction total in the callgrind output" >&2; exit 1; }
echo $((total / frames))
