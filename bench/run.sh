#!/bin/sh
# Runs every measurement of `make bench` and writes the table:
#
#   bench/run.sh BUILD_DIR TARGET_BINARY REPORT
#
# BUILD_DIR holds the built bench/ programs (brikfall-bench, brikfall-frames,
# test_alloc); TARGET_BINARY is the goggles' build of nrxbrikfall for the size
# report; REPORT is the markdown file the table goes into. The callgrind
# counts, the sizes and the allocation count are gathered first into
# BUILD_DIR/bench-extra.txt; brikfall-bench then times the frames and writes
# everything as one table. BENCH_REPETITIONS (default 9) sets the number of
# repetitions whose median is reported.
set -eu
build=$1 target=$2 report=$3
here=$(cd "$(dirname "$0")" && pwd)
extra=$build/bench-extra.txt
reps=${BENCH_REPETITIONS:-9}
: >"$extra"

for prog in brikfall-bench brikfall-frames test_alloc; do
    [ -x "$build/bench/$prog" ] || { echo "run.sh: $build/bench/$prog is missing (was the bench build made?)" >&2; exit 1; }
done

echo "== instructions per frame (callgrind)"
for scene in fill title play pause level-clear game-over; do
    n=$("$here/callgrind.sh" "$build/bench/brikfall-frames" "$scene" 1080 20)
    echo "  $scene 1080: $n"
    echo "callgrind_${scene}_1080=$n" >>"$extra"
done

echo "== target binary"
if [ -f "$target" ]; then
    size_tool=arm-linux-gnueabihf-size
    command -v "$size_tool" >/dev/null 2>&1 || size_tool=size
    "$size_tool" "$target" | awk -v f="$target" 'NR == 2 {
        print "size_text=" $1; print "size_data=" $2; print "size_bss=" $3; print "size_file=" f }' >>"$extra"
    "$size_tool" "$target"
else
    echo "size_note=$target not built" >>"$extra"
    echo "  $target is missing: no size report"
fi

echo "== heap allocations in the main loop"
alloc_out=$("$build/bench/test_alloc" 2>&1) || { echo "$alloc_out" >&2; echo "run.sh: the allocation test failed" >&2; }
line=$(echo "$alloc_out" | sed -n 's/^alloc: \([0-9]*\) allocations in \([0-9]*\) frames (\([0-9]*\) in play)$/\1 \2 \3/p' | head -n 1)
if [ -n "$line" ]; then
    set -- $line
    printf 'alloc_count=%s\nalloc_frames=%s\nalloc_play_frames=%s\n' "$1" "$2" "$3" >>"$extra"
    echo "  $1 allocations in $2 frames ($3 in play)"
fi

commit=$(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo unknown)
if ! git -C "$here/.." diff --quiet HEAD -- src assets 2>/dev/null; then
    commit="$commit (with uncommitted changes in src or assets)"
fi

echo "== timings"
"$build/bench/brikfall-bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --report="$report" --extra="$extra" --commit="$commit"
