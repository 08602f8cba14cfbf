#!/usr/bin/env bash
# Runs brikfall-soak for SECONDS of game time and fails unless it ended with
# status 0, with no sanitizer report, its memory flat (the soak checks that),
# and every line the game wrote in one of its own formats: the start-up lines
# once each, one frame-cost line per 60 frames, controller state lines, and
# the exit line with exactly the time limit.
#
#   soak/run.sh <brikfall-soak> <seconds> [panel]
#
# The game's standard error goes to <folder of brikfall-soak>/soak-<seconds>.log.
set -uo pipefail
exe="$1"
seconds="$2"
panel="${3:-1080}"
log="$(dirname "$exe")/soak-$seconds.log"
out="$(dirname "$exe")/soak-$seconds.out"

# The sanitizers stop at their first report; LeakSanitizer looks at the end.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Its progress lines (standard output) show as they come and are kept in $out.
"$exe" "$seconds" "$panel" 2>"$log" | tee "$out"
status=${PIPESTATUS[0]}

fail() {
  echo "soak: FAILED: $*" >&2
  echo "soak: the end of $log:" >&2
  tail -40 "$log" >&2
  exit 1
}

[ "$status" -eq 0 ] || fail "brikfall-soak ended with status $status"

unknown=$(grep -Ev \
  -e '^mode: LT8668 B7=0x[0-9a-f]{2} AD=0x[0-9a-f]{2} AC=0x[0-9a-f]{2}$' \
  -e '^nrxbrikfall v1\.5\.4 start$' \
  -e '^fb0: stride=[0-9]+ smem=[0-9]+ yres=[0-9]+ yvirt=[0-9]+ yoff=[0-9]+$' \
  -e '^active=[0-9]+ first-back=[0-9]+$' \
  -e '^frame-cost: render=-?[0-9]+ms pan=-?[0-9]+ms$' \
  -e '^controller: (ACTIVE (gamepad|rc)|IDLE( \(signal lost\))?|ERROR|NO_BRIDGE|input unavailable \(errno [0-9]+\))$' \
  -e '^nrxbrikfall: exit after [0-9]+ ms$' \
  "$log")
[ -z "$unknown" ] || fail "lines in no format of the game's: $(echo "$unknown" | head -5)"

once() {
  local n
  n=$(grep -cxF "$1" "$log")
  [ "$n" -eq 1 ] || fail "\"$1\" $n times"
}
once "nrxbrikfall v1.5.4 start"
once "active=0 first-back=1080"
# The limit is looked at when a turn begins; a turn is at most a key poll's
# 9 ms settling wait and the 2 ms sleep.
exit_ms=$(tail -1 "$log" | sed -n 's/^nrxbrikfall: exit after \([0-9]*\) ms$/\1/p')
[ -n "$exit_ms" ] || fail "the exit line is not the last"
[ "$exit_ms" -ge $((seconds * 1000)) ] && [ "$exit_ms" -lt $((seconds * 1000 + 20)) ] ||
  fail "exit after $exit_ms ms with a limit of $seconds s"
[ "$(grep -c '^nrxbrikfall: exit after' "$log")" -eq 1 ] || fail "more than one exit line"

frames=$(sed -n 's/^soak: done: .* \([0-9][0-9]*\) frames checked.*/\1/p' "$out")
[ -n "$frames" ] || fail "no summary line"
costs=$(grep -c '^frame-cost: ' "$log")
[ "$costs" -eq $(((frames + 59) / 60)) ] || fail "$costs frame-cost lines for $frames frames"

echo "soak: passed: ${seconds} s of game time at ${panel}p, $frames frames, $costs frame-cost lines, no report"
