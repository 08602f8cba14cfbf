#!/bin/sh
# make web-bench: the browser build's figures, written into docs/web.md
# between its "web-bench" markers (commit, machine, date):
#   wasm and JS sizes (gzipped too), make web from a clean folder on 2 cores,
#   the first frame after navigation, showing a page (WebGL and the 2D
#   canvas), and the frames of one scene in the page against the same code
#   natively (back to back, and at the game's 33 ms cadence), each the mean
#   without the slowest 5 %: the page's clock counts in 0.1 ms steps, so a
#   median would be one of a few values.
# usage: web/bench.sh BUILD_DIR HOST_DIR DOC
set -eu
build=$1 host=$2 doc=$3
site=$build/web/site
native=$host/web/brikfall-web-bench-native
tmp=$(mktemp -d "${TMPDIR:-/tmp}/brikfall-web-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

echo "web-bench: make web from a clean folder, JOBS=2"
start=$(date +%s.%N)
make --no-print-directory web BUILD="$tmp/build" JOBS=2 >"$tmp/make.log" 2>&1 || { cat "$tmp/make.log"; exit 1; }
end=$(date +%s.%N)
make_s=$(awk "BEGIN { print $end - $start }")

echo "web-bench: the page in headless Chromium"
node web/tests/browser_test.mjs --site "$site" --frames docs/frames --out "$tmp/browser" --bench "$tmp/web.json" >/dev/null

native_ms() { "$native" "$1" 1080 "$2" "$3"; }
t_fast=$(native_ms title 300 0); t_paced=$(native_ms title 150 33)
p_fast=$(native_ms play-full-wall 300 0); p_paced=$(native_ms play-full-wall 150 33)

commit=$(git rev-parse --short HEAD)
machine="$(nproc) cores, $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1), $(chromium --version 2>/dev/null | head -1)"
date=$(date -u '+%Y-%m-%d %H:%M UTC')

node - "$tmp/web.json" "$tmp/table.md" "$make_s" "$t_fast" "$t_paced" "$p_fast" "$p_paced" "$commit" "$machine" "$date" <<'JS'
const fs = require('fs');
const [json, out, makeS, tFast, tPaced, pFast, pPaced, commit, machine, date] = process.argv.slice(2);
const w = JSON.parse(fs.readFileSync(json, 'utf8'));
const kb = (b) => (b / 1000).toFixed(1) + ' kB';
const ms = (x) => x.toFixed(2) + ' ms';
const ratio = (a, b) => (a / b).toFixed(2) + ' ×';
const verdict = (ok) => ok ? 'met' : 'MISSED';
const rows = [
  ['wasm', `${kb(w.wasm_bytes)} (${kb(w.wasm_gzip_bytes)} gzipped)`, '≤ 200 kB (≤ 100 kB gzipped)',
   verdict(w.wasm_bytes <= 200000 && w.wasm_gzip_bytes <= 100000)],
  ['JS (loader)', `${kb(w.js_bytes)} (${kb(w.js_gzip_bytes)} gzipped)`, '', ''],
  ['make web, clean folder, JOBS=2', `${Number(makeS).toFixed(1)} s`, '≤ 30 s', verdict(Number(makeS) <= 30)],
  ['first frame on the canvas after navigation (1080, 5 loads)', `${ms(w.first_frame_ms.median)} median, ${ms(w.first_frame_ms.p95)} worst`,
   '≤ 250 ms', verdict(w.first_frame_ms.p95 <= 250)],
  ['showing a page, WebGL 2 texture (1080)', `${ms(w.show_webgl2_ms.mean)} mean, ${ms(w.show_webgl2_ms.p95)} p95`, '≤ 2 ms',
   verdict(w.show_webgl2_ms.mean <= 2)],
  ['showing a page, 2D canvas with the swap on the CPU (1080)', `${ms(w.show_2d_ms.mean)} mean`, '(the fallback)', ''],
  ['live turn with a frame, title (1080)', `${ms(w.turn_title_1080_ms.median)} median`, '', ''],
];
const scenes = [['title', tFast, tPaced], ['play-full-wall', pFast, pPaced]];
for (const [s, fast, paced] of scenes) {
  const b = w[`frame_${s}_1080_ms`].trimmed, bp = w[`frame_${s}_1080_paced_ms`].trimmed;
  rows.push([`frame of ${s} (1080), back to back: browser / native`, `${ms(b)} / ${ms(Number(fast))} = ${ratio(b, Number(fast))}`,
             '≤ 1.5 ×', verdict(b / Number(fast) <= 1.5)]);
  rows.push([`frame of ${s} (1080), 33 ms apart: browser / native`, `${ms(bp)} / ${ms(Number(paced))} = ${ratio(bp, Number(paced))}`,
             '≤ 1.5 ×', verdict(bp / Number(paced) <= 1.5)]);
}
let text = `Run of ${commit} on ${machine}, ${date}.\n\n| figure | measured | target | |\n|---|---|---|---|\n`;
for (const r of rows) text += `| ${r.join(' | ')} |\n`;
fs.writeFileSync(out, text);
JS

awk -v table="$tmp/table.md" '
  /<!-- web-bench begin -->/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
  /<!-- web-bench end -->/ { skip = 0 }
  !skip { print }' "$doc" >"$tmp/doc.md"
cp "$tmp/doc.md" "$doc"
cat "$tmp/table.md"
