#!/usr/bin/env bash
# fuzz/run.sh with stand-in targets, in rounds of one second: a line after
# every round with the time done, each target's runs so far and the findings;
# a target that fails is reported with its input and not started again, the
# others run to the end; the status is 1.
#
#   check_run.sh <fuzz/run.sh> <scratch folder>
set -uo pipefail
run="$1"
build="$2"
fail() { echo "check_run: $*" >&2; echo "--- output:" >&2; cat "$build/out" >&2; exit 1; }

rm -rf "$build"
mkdir -p "$build/fuzz"
# Each start of a stand-in is counted in <target>.starts.
cat >"$build/fuzz/fuzz_steady" <<'STAND_IN'
#!/bin/sh
echo x >>"$(dirname "$0")/steady.starts"
echo "stat::number_of_executed_units: 1000"
STAND_IN
cat >"$build/fuzz/fuzz_breaks" <<'STAND_IN'
#!/bin/sh
echo x >>"$(dirname "$0")/breaks.starts"
n=$(wc -l <"$(dirname "$0")/breaks.starts")
if [ "$n" -lt 2 ]; then echo "stat::number_of_executed_units: 7"; exit 0; fi
for a; do case $a in -artifact_prefix=*) : >"${a#-artifact_prefix=}crash-0001" ;; esac; done
echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow"
exit 1
STAND_IN
chmod +x "$build/fuzz/"fuzz_*

FUZZ_ROUND_SECONDS=1 "$run" "$build" 3 steady breaks >"$build/out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "status $status, not 1"
expected="fuzz: 1/3 s: steady 1000 runs, breaks 7 runs; 0 findings
fuzz: 2/3 s: steady 2000 runs, breaks 7 runs (FOUND); 1 finding
fuzz: 3/3 s: steady 3000 runs, breaks 7 runs (FOUND); 1 finding
fuzz: steady: 3000 runs in 3s, nothing found"
[ "$(grep -E '^fuzz: ([0-9]+/|[a-z_]+: )' "$build/out")" = "$expected" ] ||
  fail "progress and summary lines differ from:
$expected"
grep -qx "fuzz: breaks FAILED; the end of $build/logs/breaks.log:" "$build/out" || fail "no FAILED line for breaks"
grep -qx "fuzz:   input: $build/artifacts/breaks-crash-0001" "$build/out" || fail "the input breaks found is not named"
grep -q "heap-buffer-overflow" "$build/out" || fail "the report of breaks is not shown"
[ "$(wc -l <"$build/fuzz/breaks.starts")" -eq 2 ] || fail "breaks was started again after its finding"
[ "$(wc -l <"$build/fuzz/steady.starts")" -eq 3 ] || fail "steady did not run every round"
echo "check_run: passed"
