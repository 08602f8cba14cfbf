#!/bin/sh
# Runs one scenario of the emulated goggles many times, JOBS machines at a
# time, and counts how the runs ended; for a race that shows once in many
# runs (a tone the sound thread programs after the fatal-signal handler's
# silencing):
#
#   repeat.sh EMU_DIR SCENARIO_FILE COUNT JOBS
#
# Run i (1..COUNT) has EMU_RUN=i in its environment (a scenario may spread a
# delay by it) and its records in EMU_DIR/repeat/NAME/i. Counted: the runs
# that passed, the runs that failed, and the runs whose buzzer was left
# sounding: the last state of channel 7 not silent (duty cycle 0, disabled),
# or any state after the game's end. Exit status 0 when every run passed.
set -eu

EMU_DIR=$(cd "$1" && pwd)
SCENARIO=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
COUNT=$3
JOBS=$4
HERE=$(cd "$(dirname "$0")" && pwd)
NAME=$(basename "$SCENARIO" .sh)
DIR=$EMU_DIR/repeat/$NAME
rm -rf "$DIR"
mkdir -p "$DIR"
started=$(date +%s)

# shellcheck disable=SC2016
seq 1 "$COUNT" | xargs -P "$JOBS" -I{} sh -c '
    out=$3/{}
    if EMU_RUN={} sh "$0/run.sh" "$1" "$2" "$out" >"$3/{}.out" 2>&1; then r=ok; else r=failed; fi
    states=$out/share/buzzer-states
    end=$(awk "\$2 == \"exit\" { print \$1; exit }" "$out/share/marks" 2>/dev/null)
    left=$(awk -v end="${end:-0}" "
        \$2 == \"apply\" && \$3 == 7 { last = \$5 \" \" \$6; if (end > 0 && \$1 > end) late++ }
        END { if (late || (last != \"\" && last != \"0 0\")) print \"left\"; else print \"silent\" }" "$states" 2>/dev/null ||
        echo unknown)
    rm -f "$out"/share/*.raw
    echo "$r $left" >"$3/{}.result"
    printf "emu: %s run %s: %s, buzzer %s\n" "$(basename "$2" .sh)" {} "$r" "$left"' "$HERE" "$EMU_DIR" "$SCENARIO" "$DIR"

passed=$(cat "$DIR"/*.result | grep -c '^ok' || true)
failed=$(cat "$DIR"/*.result | grep -c '^failed' || true)
left=$(cat "$DIR"/*.result | grep -c ' left$' || true)
printf 'emu: %s: %d runs in %d s, %d at a time: %d passed, %d failed, %d with a tone left after the game\n' \
    "$NAME" "$COUNT" $(( $(date +%s) - started )) "$JOBS" "$passed" "$failed" "$left"
if [ "$failed" -gt 0 ]; then
    printf 'emu: the failed runs: %s (their reports: %s/N.out)\n' \
        "$(grep -l '^failed' "$DIR"/*.result | xargs -n1 basename | sed 's/\.result$//' | sort -n | tr '\n' ' ')" "$DIR"
    exit 1
fi
