#!/bin/sh
# `cmake --install` of a host build into a scratch DESTDIR: the simulator and
# the bridge land in <prefix>/bin and start, the docs in
# <prefix>/share/doc/brikfall with every link of theirs resolving there, and
# nothing else is installed.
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
doc=share/doc/brikfall
pages=$(cd "$(dirname "$0")/.." && ls docs/*.md | sed "s|^|$doc/|")
expected=$(printf '%s\n' bin/brikfall-bridge bin/brikfall-sim $doc/LICENSE $doc/README.md $doc/assets/FONT-LICENSE \
  $doc/docs/demo.gif $doc/docs/web-page.png $pages | LC_ALL=C sort)
got=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed:
$got
expected:
$expected"
[ -z "$(find "$scratch" -type f ! -path "$root/*")" ] || fail "files outside $prefix: $(find "$scratch" -type f ! -path "$root/*")"

# Every link of an installed page to a file (not a web address, not an
# anchor of its own page) finds that file in the installed tree.
for page in $(cd "$root" && find $doc -name '*.md'); do
  dir=$(dirname "$root/$page")
  for target in $(grep -o '](\([^)]*\))' "$root/$page" | sed 's/^](//; s/)$//; s/#.*//' | grep -v '^[a-z]*://' | grep -v '^$'); do
    [ -e "$dir/$target" ] || fail "$page links $target, which is not installed"
  done
done

for exe in brikfall-sim brikfall-bridge; do
  [ -x "$root/bin/$exe" ] || fail "$exe is not executable"
  "$root/bin/$exe" --help >/dev/null 2>&1 || fail "the installed $exe --help failed"
  [ "$("$root/bin/$exe" --version)" = "$exe $version" ] || fail "the installed $exe --version is not $exe $version"
done
echo "installed under $prefix: $(echo "$got" | tr '\n' ' ')"
