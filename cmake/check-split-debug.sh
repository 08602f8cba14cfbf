#!/bin/sh
# Checks the goggles' binary as the build leaves it: stripped (no symbol table,
# no debug sections), with a .gnu_debuglink section that names the debug file
# beside it and carries that file's CRC-32, and the debug file holding the
# symbols and, in a build with -g, the debug information.
#
#   check-split-debug.sh <binary> <objcopy> <readelf> <with -g: 1 or 0>
set -eu
bin=$1
objcopy=$2
readelf=$3
with_g=$4
debug="$bin.debug"
fail() { echo "$*" >&2; exit 1; }

[ -f "$debug" ] || fail "$debug is missing"
sections=$("$readelf" -S --wide "$bin")
if echo "$sections" | grep -Eq ' \.(debug_[a-z_]*|symtab) '; then
  fail "$bin is not stripped: $(echo "$sections" | grep -Eo ' \.(debug_[a-z_]*|symtab) ' | tr -d ' ' | tr '\n' ' ')"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$objcopy" --dump-section .gnu_debuglink="$tmp/link" "$bin" "$tmp/copy" 2>/dev/null || true
[ -s "$tmp/link" ] || fail "$bin has no .gnu_debuglink section"
# The section: the file name, NUL-padded to four bytes, then the CRC-32 of the
# debug file in the target's byte order (little-endian, as gzip keeps it).
name=$(tr '\0' '\n' <"$tmp/link" | head -1)
[ "$name" = "$(basename "$debug")" ] || fail ".gnu_debuglink names \"$name\", not $(basename "$debug")"
link_crc=$(tail -c 4 "$tmp/link" | od -An -tx1 | tr -d ' \n')
file_crc=$(gzip -c "$debug" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
[ "$link_crc" = "$file_crc" ] || fail ".gnu_debuglink CRC $link_crc, $debug has $file_crc: the debug file is stale"

debug_sections=$("$readelf" -S --wide "$debug")
echo "$debug_sections" | grep -q ' \.symtab ' || fail "$debug has no symbol table"
if [ "$with_g" = 1 ]; then
  echo "$debug_sections" | grep -q ' \.debug_info ' || fail "$debug has no .debug_info"
fi
echo "$bin: stripped, $(wc -c <"$bin") bytes; debug information in $debug, $(wc -c <"$debug") bytes"
