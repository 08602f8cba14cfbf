// The page's server (web/serve.mjs) given files that fail: each answers an
// error status and the server goes on serving; nothing reached through a
// link that leaves the site folder is served.
//
//   node web/tests/serve_test.mjs
//
// Run as root, it first becomes nobody (65534): root reads a file of mode
// 000 as any other, and the server of `make web-serve` runs as a user.
// Before, a file that the server's stat saw but its read failed on (a link to
// /proc/self/mem, a file of mode 000, a file a rebuild deleted between stat
// and open) ended the whole server with an unhandled stream error.
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startServer } from '../serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
if (process.getuid && process.getuid() === 0) {
  process.setgid(65534);
  process.setuid(65534);
}

let failures = 0;
const check = (ok, what) => {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failures += 1;
};

const top = mkdtempSync(path.join(os.tmpdir(), 'brikfall-serve-'));
const site = path.join(top, 'site');
mkdirSync(site);
writeFileSync(path.join(site, 'index.html'), '<p>page</p>\n');
writeFileSync(path.join(top, 'secret.txt'), 'outside the site\n');
mkdirSync(path.join(top, 'elsewhere'));
writeFileSync(path.join(top, 'elsewhere', 'inner.txt'), 'outside too\n');
writeFileSync(path.join(site, 'locked.js'), 'nobody may read this\n');
chmodSync(path.join(site, 'locked.js'), 0o000);
symlinkSync('/proc/self/mem', path.join(site, 'mem.wasm'));
symlinkSync(path.join(top, 'secret.txt'), path.join(site, 'secret.txt'));
symlinkSync('../secret.txt', path.join(site, 'relative.txt'));
symlinkSync(path.join(top, 'elsewhere'), path.join(site, 'elsewhere'));
writeFileSync(path.join(site, 'inside.txt'), 'a file of the site\n');
symlinkSync('inside.txt', path.join(site, 'link-inside.txt'));
const churned = path.join(site, 'app.js');
writeFileSync(churned, 'x'.repeat(65536));

const server = await startServer(site, 0);
const base = `http://127.0.0.1:${server.address().port}`;
const get = async (name) => {
  const res = await fetch(base + name);
  return { status: res.status, body: await res.text() };
};

try {
  const cases = [
    ['/mem.wasm', 'a link to /proc/self/mem'],
    ['/locked.js', 'a file of mode 000'],
    ['/secret.txt', 'an absolute link out of the site'],
    ['/relative.txt', 'a relative link out of the site'],
    ['/elsewhere/inner.txt', 'a file in a folder linked from outside'],
  ];
  for (const [name, what] of cases) {
    let r;
    try {
      r = await get(name);
    } catch (e) {
      r = { status: 0, body: String(e) };
    }
    check(r.status >= 400 && !r.body.includes('outside'), `${what}: status ${r.status}`);
    const after = await get('/index.html').catch(() => ({ status: 0, body: '' }));
    check(after.status === 200 && after.body === '<p>page</p>\n', `${what}: still serving afterwards`);
  }
  const inside = await get('/link-inside.txt');
  check(inside.status === 200 && inside.body === 'a file of the site\n', 'a link inside the site is served');

  // A rebuild deleting and writing the file again and again, in another
  // process, while it is asked for: every answer is the whole file or an
  // error status, and the server survives all of them.
  const churn = spawn(process.execPath, [path.join(here, 'serve_churn.mjs'), churned], { stdio: 'ignore' });
  // (A 200 may carry less than 64 KiB: the file as it was, half written.)
  let served = 0;
  let refused = 0;
  let cut = 0;
  for (let i = 0; i < 400; i += 1) {
    try {
      const r = await get('/app.js');
      if (r.status === 200) served += 1;
      else refused += 1;
    } catch {
      cut += 1; // the connection ended without an answer
      const alive = await get('/index.html').catch(() => null);
      if (!alive) break;
    }
  }
  churn.kill();
  const alive = await get('/index.html').catch(() => null);
  check(alive !== null && alive.status === 200, `a file deleted and recreated during requests (${served} served, ${refused} refused, ${cut} cut): the server still serves`);
} finally {
  server.close();
  chmodSync(path.join(site, 'locked.js'), 0o600);
  rmSync(top, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);
