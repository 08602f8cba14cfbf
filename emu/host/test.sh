#!/bin/sh
# Runs scenarios of the emulated goggles, JOBS machines at a time, and prints
# each one's report as a whole when it ends:
#
#   test.sh EMU_DIR JOBS [SCENARIO...]     (default: every emu/scenarios/*.sh)
#
# Exit status 0 when every scenario passed.
set -eu

EMU_DIR=$(cd "$1" && pwd)
JOBS=$2
shift 2
HERE=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then set -- "$HERE"/../scenarios/*.sh; fi

REPORTS=$EMU_DIR/reports
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
started=$(date +%s)
for s in "$@"; do printf '%s\n' "$s"; done |
    xargs -P "$JOBS" -I{} sh -c '
        name=$(basename "{}" .sh)
        if sh "$0/run.sh" "$1" "{}" >"$2/$name.out" 2>&1; then echo ok >"$2/$name.result"; else echo failed >"$2/$name.result"; fi
        cat "$2/$name.out"' "$HERE" "$EMU_DIR" "$REPORTS"

failed=""
for s in "$@"; do
    name=$(basename "$s" .sh)
    [ "$(cat "$REPORTS/$name.result" 2>/dev/null)" = ok ] || failed="$failed $name"
done
printf 'emu: %d scenarios in %d s, %d at a time\n' "$#" $(( $(date +%s) - started )) "$JOBS"
if [ -n "$failed" ]; then
    printf 'emu: FAILED:%s\n' "$failed"
    exit 1
fi
printf 'emu: every scenario passed\n'
