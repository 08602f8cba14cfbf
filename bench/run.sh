#!/bin/sh
# Runs every measurement of `make bench` and writes the report:
#
#   bench/run.sh BUILD_DIR ARM_BUILD_DIR REPORT
#
# BUILD_DIR holds the host's bench/ programs (brikfall-bench,
# brikfall-counts-stores, brikfall-counts-reads, brikfall-tbcount,
# test_alloc); ARM_BUILD_DIR the goggles' build (nrxbrikfall for the size
# report, bench/brikfall-frames for the instruction counts); REPORT is the
# markdown file the report is written to (make bench: under build/; make
# bench-doc then puts it into docs/performance.md). The counts, the sizes and the
# allocation count are gathered first into BUILD_DIR/bench-extra.txt;
# brikfall-bench then times the frames, writes everything as one table and
# ends with one "verdict:" line per target. BENCH_REPETITIONS (default 9)
# sets the number of repetitions whose median is reported.
set -eu
build=$1 arm=$2 report=$3
here=$(cd "$(dirname "$0")" && pwd)
extra=$build/bench-extra.txt
reps=${BENCH_REPETITIONS:-9}
: >"$extra"

for prog in "$build/bench/brikfall-bench" "$build/bench/brikfall-counts-stores" "$build/bench/brikfall-counts-reads" \
    "$build/bench/brikfall-tbcount" "$build/bench/test_alloc" "$arm/bench/brikfall-frames"; do
    [ -x "$prog" ] || { echo "run.sh: $prog is missing (was the bench build made?)" >&2; exit 1; }
done

echo "== page stores and reads per frame (counted)"
"$build/bench/brikfall-counts-stores" | grep -v -e '_reads=' -e '_reread=' >>"$extra"
"$build/bench/brikfall-counts-reads" | grep -e '_reads=' -e '_reread=' >>"$extra"

echo "== ARM instructions per frame turn (counted under qemu)"
frames=$arm/bench/brikfall-frames
nm_tool=arm-linux-gnueabihf-nm
command -v "$nm_tool" >/dev/null 2>&1 || nm_tool=nm
# The source file of every function of the frame driver, from its symbol
# table and debug lines: "NAME FILE".
"$nm_tool" -l --defined-only "$frames" 2>/dev/null |
    awk 'NF >= 3 && $2 ~ /^[tTwW]$/ { f = $4; sub(/:[0-9]+$/, "", f); if (f == "") f = "-"; print $3, f }' \
    >"$build/bench-symbols.txt"
for panel in 720 1080; do
    for scene in clear title play pause level-clear game-over; do
        if [ "$panel" = 1080 ] && [ "$scene" != clear ]; then
            "$here/arm_count.sh" --by-function "$build/bench/brikfall-tbcount" "$frames" "$scene" "$panel" \
                >"$build/bench-arm-$scene.txt"
            n=$(head -n 1 "$build/bench-arm-$scene.txt")
            # One line per function: instructions, stores, name, source file.
            tail -n +2 "$build/bench-arm-$scene.txt" |
                awk -v s="$scene" 'NR == FNR { file[$1] = $2; next }
                    { f = ($3 in file) ? file[$3] : "-"; printf "armfn_%s_1080_%d=%s %s %s %s\n", s, FNR, $1, $2, $3, f }' \
                    "$build/bench-symbols.txt" - >>"$extra"
        else
            n=$("$here/arm_count.sh" "$build/bench/brikfall-tbcount" "$frames" "$scene" "$panel")
        fi
        echo "  $scene $panel: $n"
        echo "arm_${scene}_${panel}=$n" >>"$extra"
    done
done

# The first turn of play after start-up, colour tables and all cold: the
# run of one turn less the run of none.
n=$("$here/arm_count.sh" "$build/bench/brikfall-tbcount" "$frames" play 1080 0 1)
echo "  play 1080, first turn: $n"
echo "arm_play_cold_1080=$n" >>"$extra"

echo "== machine"
caches=""
for d in /sys/devices/system/cpu/cpu0/cache/index*; do
    [ -r "$d/size" ] || continue
    t=$(cat "$d/type"); l=$(cat "$d/level"); sz=$(cat "$d/size")
    case $t in Data) t=d ;; Instruction) t=i ;; *) t="" ;; esac
    caches="$caches${caches:+, }L$l$t $sz"
done
echo "machine_caches=$caches" >>"$extra"
echo "machine_load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)" >>"$extra"
echo "  caches: $caches; load: $(cut -d ' ' -f 1-3 /proc/loadavg)"

echo "== target binary"
target=$arm/nrxbrikfall
size_tool=arm-linux-gnueabihf-size
command -v "$size_tool" >/dev/null 2>&1 || size_tool=size
"$size_tool" "$target" | awk -v f="$target" 'NR == 2 {
    print "size_text=" $1; print "size_data=" $2; print "size_bss=" $3; print "size_file=" f }' >>"$extra"
"$size_tool" "$target"

echo "== heap allocations in the main loop"
alloc_out=$("$build/bench/test_alloc" 2>&1) || { echo "$alloc_out" >&2; echo "run.sh: the allocation test failed" >&2; }
line=$(echo "$alloc_out" | sed -n 's/^alloc: \([0-9]*\) allocations in \([0-9]*\) frames (\([0-9]*\) in play)$/\1 \2 \3/p' | head -n 1)
if [ -n "$line" ]; then
    set -- $line
    printf 'alloc_count=%s\nalloc_frames=%s\nalloc_play_frames=%s\n' "$1" "$2" "$3" >>"$extra"
    echo "  $1 allocations in $2 frames ($3 in play)"
fi

commit=$(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo unknown)
if ! git -C "$here/.." diff --quiet HEAD -- src assets bench 2>/dev/null; then
    commit="$commit (with uncommitted changes in src, assets or bench)"
fi

echo "== timings"
"$build/bench/brikfall-bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
    --report="$report" --extra="$extra" --commit="$commit"
