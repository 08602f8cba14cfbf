// What the page's two browser suites (browser_test.mjs, page_test.mjs) share:
// their command line, the Chromium they drive, the folder of their output, and
// the run of their cases, one after another, each reported as it ends.
import { mkdirSync, rmSync, mkdtempSync } from 'node:fs';
import path from 'node:path';
import os from 'node:os';

import { findChromium } from './cdp.mjs';

// --name value pairs; --site and --frames are required. Exits with status 2
// (usage) or 1 (no Chromium) after a line that says why.
export function suiteSetup(label, usage) {
  const args = {};
  for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
  if (!args.site || !args.frames) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  const chromium = findChromium(args.chromium && !args.chromium.endsWith('-NOTFOUND') ? args.chromium : null);
  if (!chromium) {
    console.error(`${label} tests: no Chromium found (install chromium, or set BRIKFALL_CHROMIUM)`);
    process.exit(1);
  }
  const outRoot = args.out || mkdtempSync(path.join(os.tmpdir(), `brikfall-${label}-`));
  rmSync(outRoot, { recursive: true, force: true });
  mkdirSync(outRoot, { recursive: true });
  return { args, chromium, outRoot };
}

// Runs the cases (those whose name matches `only`, when given), then
// `close`, and ends the process: status 1 when any case failed.
export async function runSuite(label, tests, { only, close, instead } = {}) {
  let failed = 0;
  const started = Date.now();
  try {
    if (instead) {
      await instead();
    } else {
      const pick = only ? new RegExp(only) : null;
      for (const t of tests) {
        if (pick && !pick.test(t.name)) continue;
        const t0 = Date.now();
        try {
          await t.body();
          console.log(`ok     ${t.name} (${Date.now() - t0} ms)`);
        } catch (e) {
          ++failed;
          console.log(`FAILED ${t.name}\n    ${e.message}`);
        }
      }
    }
  } finally {
    await close();
  }
  console.log(failed ? `${failed} of the ${label} tests failed` : `${label} tests passed (${Date.now() - started} ms)`);
  process.exit(failed ? 1 : 0);
}
