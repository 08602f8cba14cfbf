#!/bin/sh
# ARM instructions of one frame of the goggles' build, counted under qemu:
# the frame driver runs N and N + K frames with qemu's translation-block log
# streamed through a fifo into brikfall-tbcount, and the difference divided
# by K is one frame without start-up or exit. Deterministic: the same count
# on every run and every machine.
#
#   bench/arm_count.sh TBCOUNT ARM_FRAMES_PROGRAM SCENE PANEL [N [K]]
set -eu
tbcount=$1 prog=$2 scene=$3 panel=$4 n=${5:-1} k=${6:-2}
command -v qemu-arm-static >/dev/null 2>&1 || { echo "arm_count.sh: qemu-arm-static is not installed" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/brikfall-armcount.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/log"

count() {
    "$tbcount" "$dir/log" >"$dir/count" &
    reader=$!
    qemu-arm-static -d in_asm,exec,nochain -D "$dir/log" "$prog" "$scene" "$panel" "$1" 2>/dev/null || {
        echo "arm_count.sh: $prog $scene $panel $1 failed" >&2; kill "$reader" 2>/dev/null; exit 1; }
    wait "$reader"
    sed -n 's/^instructions=\([0-9]*\).*/\1/p' "$dir/count"
}

a=$(count "$n")
b=$(count $((n + k)))
echo $(((b - a) / k))
