#!/bin/sh
# Puts the report of the last `make bench` between the marker lines of the
# performance document (make bench-doc):
#
#   bench/doc.sh REPORT DOC
#
# Everything outside the markers is the document's own and stays as it is.
set -eu
report=$1 doc=$2
begin='<!-- bench:begin (written by make bench-doc; edit outside these marks) -->'
[ -r "$report" ] || { echo "doc.sh: no report at $report (run make bench first)" >&2; exit 1; }
grep -q '^<!-- bench:begin' "$doc" && grep -q '^<!-- bench:end -->' "$doc" ||
    { echo "doc.sh: $doc has no marker lines" >&2; exit 1; }
tmp=$doc.tmp
awk -v report="$report" -v begin="$begin" '
    /^<!-- bench:begin/ { print begin; while ((getline line < report) > 0) print line; skip = 1; next }
    /^<!-- bench:end -->/ { skip = 0 }
    !skip { print }' "$doc" >"$tmp"
mv "$tmp" "$doc"
echo "doc.sh: $doc updated from $report"
