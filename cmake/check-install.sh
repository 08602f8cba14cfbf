#!/bin/sh
# `cmake --install` of a host build into a scratch DESTDIR: the simulator and
# the bridge land in <prefix>/bin and start, their docs in
# <prefix>/share/doc/brikfall, and nothing else is installed.
#
#   check-install.sh <cmake> <build folder> <scratch folder> <version>
set -eu
cmake=$1
build=$2
scratch=$3
version=$4
prefix=/usr/local
fail() { echo "$*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
DESTDIR="$scratch" "$cmake" --install "$build" --prefix "$prefix" >"$scratch.log" 2>&1 ||
  { cat "$scratch.log" >&2; fail "cmake --install failed"; }

root="$scratch$prefix"
expected="bin/brikfall-bridge
bin/brikfall-sim
share/doc/brikfall/FONT-LICENSE
share/doc/brikfall/LICENSE
share/doc/brikfall/README.md
share/doc/brikfall/docs/demo.gif
share/doc/brikfall/docs/playing.md
share/doc/brikfall/docs/simulator.md"
got=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed:
$got
expected:
$expected"
[ -z "$(find "$scratch" -type f ! -path "$root/*")" ] || fail "files outside $prefix: $(find "$scratch" -type f ! -path "$root/*")"

for exe in brikfall-sim brikfall-bridge; do
  [ -x "$root/bin/$exe" ] || fail "$exe is not executable"
  "$root/bin/$exe" --help >/dev/null 2>&1 || fail "the installed $exe --help failed"
  [ "$("$root/bin/$exe" --version)" = "$exe $version" ] || fail "the installed $exe --version is not $exe $version"
done
echo "installed under $prefix: $(echo "$got" | tr '\n' ' ')"
