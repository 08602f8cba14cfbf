#!/usr/bin/env bash
# Builds every target in Debug, Release and RelWithDebInfo with g++ and with
# clang on the PC, and with arm-linux-gnueabihf-g++ for the goggles, warnings
# as errors, one folder each under <build>/matrix/ (`make matrix`). Nothing is
# run; a build that fails prints the end of its log.
#
#   cmake/build-matrix.sh <build folder> <jobs> [compiler ...]   (gcc clang arm)
set -uo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
out="$1/matrix"
jobs="$2"
shift 2
compilers=("$@")
[ ${#compilers[@]} -gt 0 ] || compilers=(gcc clang arm)

mkdir -p "$out"
failed=0
for cc in "${compilers[@]}"; do
  case "$cc" in
    gcc) env=(CC=gcc CXX=g++); extra=() ;;
    clang) env=(CC=clang CXX=clang++); extra=() ;;
    arm) env=(); extra=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/armhf-toolchain.cmake") ;;
    *) echo "matrix: unknown compiler $cc (gcc, clang or arm)" >&2; exit 2 ;;
  esac
  for type in Debug Release RelWithDebInfo; do
    dir="$out/$cc-$type"
    start=$(date +%s)
    if env "${env[@]}" cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DBRIKFALL_WERROR=ON \
         "${extra[@]}" >"$dir.log" 2>&1 &&
       cmake --build "$dir" -j"$jobs" >>"$dir.log" 2>&1; then
      echo "matrix: $cc $type: built in $(($(date +%s) - start)) s"
    else
      failed=1
      echo "matrix: $cc $type: FAILED; the end of $dir.log:" >&2
      tail -30 "$dir.log" >&2
    fi
  done
done
exit $failed
