#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, all at once, and
# fails when any of them finds a crash, a hang (an input running longer than
# 10 s), a leak or a sanitizer report.
#
#   fuzz/run.sh <fuzz build folder> <seconds> [target ...]
#
# Each target starts from its committed seeds (fuzz/corpus/<target>) and a
# working corpus in <build>/corpus/<target> that grows from run to run; what
# a target finds goes to <build>/artifacts/, its log to <build>/logs/.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
seconds="$2"
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(frame_decode link_receive cmdline hiscore)

mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
pids=()
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is missing (build the brikfall-fuzzers target)" >&2
    exit 1
  fi
  mkdir -p "$build/corpus/$t"
  "$exe" -max_total_time="$seconds" -timeout=10 -max_len=4096 -rss_limit_mb=2048 \
         -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
         "$build/corpus/$t" "$here/corpus/$t" >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
    echo "fuzz: $t: ${runs:-?} runs in ${seconds}s, nothing found"
  else
    failed=1
    echo "fuzz: $t FAILED; the end of $build/logs/$t.log:" >&2
    tail -40 "$build/logs/$t.log" >&2
    ls "$build/artifacts/$t-"* 2>/dev/null | sed 's/^/fuzz:   input: /' >&2
  fi
done
exit $failed
