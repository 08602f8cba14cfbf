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
#
# libFuzzer says how many inputs it ran only when it ends (and at powers of
# two), so the targets run in rounds of FUZZ_ROUND_SECONDS (default 20): each
# round restarts them on the corpus the previous rounds grew, and after each
# one a line tells the time done, the runs of each target and the findings. A
# target that found something is not started again; the others go on.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
seconds="$2"
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(frame_decode link_receive cmdline hiscore)
round="${FUZZ_ROUND_SECONDS:-20}"

mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is missing (build the brikfall-fuzzers target)" >&2
    exit 1
  fi
  mkdir -p "$build/corpus/$t"
  : >"$build/logs/$t.log"
done

runs=()      # inputs run so far, per target
found=()     # 1 once a target has found something
for i in "${!targets[@]}"; do runs[$i]=0; found[$i]=0; done
findings=0
done_s=0
while [ "$done_s" -lt "$seconds" ]; do
  len=$((seconds - done_s))
  [ "$len" -le "$round" ] || len=$round
  pids=()
  for i in "${!targets[@]}"; do
    [ "${found[$i]}" -eq 0 ] || continue
    t="${targets[$i]}"
    "$build/fuzz/fuzz_$t" -max_total_time="$len" -timeout=10 -max_len=4096 -rss_limit_mb=2048 \
         -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
         "$build/corpus/$t" "$here/corpus/$t" >"$build/logs/$t.round.log" 2>&1 &
    pids[$i]=$!
  done
  [ ${#pids[@]} -gt 0 ] || break
  for i in "${!pids[@]}"; do
    t="${targets[$i]}"
    wait "${pids[$i]}"
    status=$?
    cat "$build/logs/$t.round.log" >>"$build/logs/$t.log"
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.round.log" | tail -1)
    runs[$i]=$((runs[$i] + ${n:-0}))
    if [ "$status" -ne 0 ]; then
      found[$i]=1
      findings=$((findings + 1))
    fi
  done
  rm -f "$build/logs/"*.round.log
  done_s=$((done_s + len))
  line="fuzz: $done_s/$seconds s:"
  for i in "${!targets[@]}"; do
    line+=" ${targets[$i]} ${runs[$i]} runs"
    [ "${found[$i]}" -eq 0 ] || line+=" (FOUND)"
    [ "$i" -eq $((${#targets[@]} - 1)) ] || line+=","
  done
  echo "$line; $findings finding$([ "$findings" -eq 1 ] || echo s)"
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if [ "${found[$i]}" -eq 0 ]; then
    echo "fuzz: $t: ${runs[$i]} runs in ${seconds}s, nothing found"
  else
    failed=1
    echo "fuzz: $t FAILED; the end of $build/logs/$t.log:" >&2
    tail -40 "$build/logs/$t.log" >&2
    ls "$build/artifacts/$t-"* 2>/dev/null | sed 's/^/fuzz:   input: /' >&2
  fi
done
exit $failed
