#!/bin/sh
# ARM instructions of one frame turn of the goggles' build, counted under
# qemu: the frame driver runs N and N + K frames with qemu's translation-block
# log streamed through a fifo into brikfall-tbcount, and the difference
# divided by K is one turn without start-up or exit. Deterministic: the same
# count on every run and every machine.
#
#   bench/arm_count.sh [--by-function] TBCOUNT ARM_FRAMES_PROGRAM SCENE PANEL [N [K]]
#
# Prints the instructions of one turn; with --by-function, then one line per
# function: "INSTRUCTIONS STORES NAME" of one turn (functions below 1 per
# turn left out).
set -eu
by=""
if [ "${1:-}" = "--by-function" ]; then by=--by-function; shift; fi
tbcount=$1 prog=$2 scene=$3 panel=$4 n=${5:-1} k=${6:-2}
command -v qemu-arm-static >/dev/null 2>&1 || { echo "arm_count.sh: qemu-arm-static is not installed" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/brikfall-armcount.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/log"

count() {
    "$tbcount" $by "$dir/log" >"$dir/count$1" &
    reader=$!
    qemu-arm-static -d in_asm,exec,nochain -D "$dir/log" "$prog" "$scene" "$panel" "$1" 2>/dev/null || {
        echo "arm_count.sh: $prog $scene $panel $1 failed" >&2; kill "$reader" 2>/dev/null; exit 1; }
    wait "$reader"
}

count "$n"
count $((n + k))
a=$(sed -n 's/^instructions=\([0-9]*\).*/\1/p' "$dir/count$n")
b=$(sed -n 's/^instructions=\([0-9]*\).*/\1/p' "$dir/count$((n + k))")
echo $(((b - a) / k))
if [ -n "$by" ]; then
    awk -v k="$k" 'FNR == 1 { f++; next }
        f == 1 { ai[$3] = $1; as[$3] = $2 }
        f == 2 { bi[$3] = $1; bs[$3] = $2 }
        END { for (fn in bi) { d = int((bi[fn] - ai[fn]) / k); s = int((bs[fn] - as[fn]) / k)
              if (d >= 1) printf "%d %d %s\n", d, s, fn } }' "$dir/count$n" "$dir/count$((n + k))" | sort -rn
fi
