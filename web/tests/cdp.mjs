// Headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: commands on the browser's descriptor 3, answers
// and events on 4, each message JSON ended by a NUL byte). No npm package,
// no port: the browser listens on nothing.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The browser: --chromium, $BRIKFALL_CHROMIUM, or chromium on PATH.
// The shortest deadline of Page.waitFor (it only catches a hang).
export const WAIT_AT_LEAST_MS = 60000;

export function findChromium(given) {
  const candidates = [];
  if (given) candidates.push(given);
  if (process.env.BRIKFALL_CHROMIUM) candidates.push(process.env.BRIKFALL_CHROMIUM);
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable'])
      candidates.push(path.join(dir, name));
  for (const c of candidates) {
    try {
      accessSync(c, constants.X_OK);
      return c;
    } catch {
      // next one
    }
  }
  return null;
}

export class Browser {
  static async launch(executable, tmpRoot) {
    const profile = mkdtempSync(path.join(tmpRoot || os.tmpdir(), 'chromium-'));
    const args = [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
      '--remote-debugging-pipe', '--autoplay-policy=no-user-gesture-required', '--force-color-profile=srgb',
      '--hide-scrollbars', '--mute-audio', '--enable-unsafe-swiftshader', '--use-angle=swiftshader',
      '--disable-renderer-backgrounding', '--disable-background-timer-throttling',
      '--disable-backgrounding-occluded-windows',
    ];
    // Chromium refuses to run as root inside its sandbox.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    args.push('about:blank');
    // Everything the browser writes stays in the profile folder: its home
    // (where Chromium keeps a certificate store), caches and temporary files.
    const env = { ...process.env, HOME: profile, TMPDIR: profile, XDG_CONFIG_HOME: profile, XDG_CACHE_HOME: profile };
    const child = spawn(executable, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], env });
    const b = new Browser(child, profile);
    await b.send('Target.setDiscoverTargets', { discover: false });
    return b;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.stderr = '';
    this.closed = false;
    child.stderr.on('data', (d) => { this.stderr = (this.stderr + d).slice(-4000); });
    let buffer = Buffer.alloc(0);
    child.stdio[4].on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const msg = JSON.parse(buffer.subarray(0, end).toString('utf8'));
        buffer = buffer.subarray(end + 1);
        this.dispatch(msg);
      }
    });
    child.on('exit', (code, signal) => {
      this.closed = true;
      for (const { reject } of this.pending.values())
        reject(new Error(`chromium ended (${code ?? signal}): ${this.stderr.trim().split('\n').pop() || ''}`));
      this.pending.clear();
    });
  }

  dispatch(msg) {
    if (msg.id !== undefined) {
      const p = this.pending.get(msg.id);
      if (!p) return;
      this.pending.delete(msg.id);
      if (msg.error) p.reject(new Error(`${p.method}: ${msg.error.message}`));
      else p.resolve(msg.result);
      return;
    }
    for (const l of this.listeners) l(msg);
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.closed) return Promise.reject(new Error('chromium has ended'));
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(msg) + '\0');
    });
  }

  // A new tab of width x height CSS pixels at one device pixel each (or
  // `deviceScaleFactor`; `mobile` and `touch` for a phone's screen).
  async newPage(width, height, { deviceScaleFactor = 1, mobile = false, touch = false } = {}) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, targetId, sessionId);
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    await page.send('Log.enable');
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor, mobile });
    if (touch) await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    return page;
  }

  async close() {
    if (!this.closed) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.send('Browser.close').catch(() => {});
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Page {
  constructor(browser, targetId, sessionId) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.console = [];
    this.errors = [];
    browser.listeners.push((msg) => {
      if (msg.sessionId !== sessionId) return;
      if (msg.method === 'Runtime.exceptionThrown') this.errors.push(msg.params.exceptionDetails.exception?.description
        || msg.params.exceptionDetails.text);
      // What the console shows as a warning or an error: the page's own, and
      // the browser's about the page (a missing file, audio refused).
      if (msg.method === 'Runtime.consoleAPICalled' && ['warning', 'error', 'assert'].includes(msg.params.type))
        this.console.push(`${msg.params.type}: ${msg.params.args.map((a) => a.value ?? a.description).join(' ')}`);
      if (msg.method === 'Log.entryAdded' && ['warning', 'error'].includes(msg.params.entry.level))
        this.console.push(`${msg.params.entry.level}: ${msg.params.entry.text} ${msg.params.entry.url || ''}`);
    });
  }

  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

  // Runs before any script of every document this tab loads from now on.
  beforeLoad(source) { return this.send('Page.addScriptToEvaluateOnNewDocument', { source }); }

  async goto(url) {
    const r = await this.send('Page.navigate', { url });
    if (r.errorText) throw new Error(`${url}: ${r.errorText}`);
  }

  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description
      || r.exceptionDetails.text}`);
    return r.result.value;
  }

  // Polls `expression` until it is truthy; its value, or an error after ms.
  // Polls `expression` in the page until it is truthy. A deadline only
  // catches a hang: whatever `ms` a caller gives, the wait lasts at least
  // WAIT_AT_LEAST_MS, since a loaded two-core machine takes seconds for what
  // takes milliseconds on an idle one (a first frame, a key taken).
  async waitFor(expression, ms = WAIT_AT_LEAST_MS, what = expression) {
    const started = Date.now();
    const until = started + Math.max(ms, WAIT_AT_LEAST_MS);
    for (;;) {
      let v;
      try {
        v = await this.eval(expression);
      } catch {
        v = undefined; // the document is being replaced
      }
      if (v) return v;
      if (Date.now() > until) throw new Error(`waited ${Date.now() - started} ms for ${what}`);
      await sleep(15);
    }
  }

  async key(type, code, key, keyCode) {
    await this.send('Input.dispatchKeyEvent', { type, code, key, windowsVirtualKeyCode: keyCode,
                                                nativeVirtualKeyCode: keyCode });
  }

  // The PNG bytes of a CSS-pixel rectangle of the page.
  async screenshot(clip) {
    const params = { format: 'png' };
    if (clip) params.clip = { ...clip, scale: 1 };
    const { data } = await this.send('Page.captureScreenshot', params);
    return Buffer.from(data, 'base64');
  }

  close() { return this.browser.send('Target.closeTarget', { targetId: this.targetId }); }
}

export function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }
