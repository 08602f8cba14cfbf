// The page as players meet it, in a real headless Chromium (the DevTools
// protocol over a pipe, as browser_test.mjs), served by web/serve.mjs on an
// ephemeral loopback port:
//   - the picture at four window sizes: whole multiples crisp, below one
//     device pixel per panel pixel each pixel the mean of the panel's pixels
//     under it, checked against docs/frames scaled the same way; the page
//     fits the window and never scrolls;
//   - a hidden or background page holds the game and goes on where it was;
//   - quick taps, a stalled timer, the keyboard steering and firing at once;
//   - touch controls on a phone's screen, several fingers at once;
//   - offline from the service worker; no warning or error on load.
//
//   node web/tests/page_test.mjs --site build/web/site --frames docs/frames
//        [--chromium PATH] [--out DIR] [--only REGEX]
//
// Every wait is for an event; its deadline only catches a hang.
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';

import { Browser, sleep } from './cdp.mjs';
import { runSuite, suiteSetup } from './suite.mjs';
import { decodePng } from './png.mjs';
import { startServer } from '../serve.mjs';

const { args, chromium, outRoot } = suiteSetup('page', 'page_test.mjs --site DIR --frames DIR [--chromium PATH] [--out DIR] [--only REGEX]');

const STATE = { TITLE: 0, SERVE: 1, PLAY: 2, LEVEL_CLEAR: 3, GAME_OVER: 4 };
const KEY = { MIDDLE: 0, LEFT: 2, RIGHT: 3, FIRE: 4 };
const LINK_ACTIVE_GAMEPAD = 2 * 2 + 1; // web_link: state * 2 + type
const WAIT = 20000; // only to catch a hang: the machine may be loaded

const requested = [];
const server = await startServer(args.site, 0, (req) => requested.push(req.url));
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await Browser.launch(chromium, outRoot);

// ---- helpers -------------------------------------------------------------------

function assert(ok, text) {
  if (!ok) throw new Error(text);
}

async function open(query, { view = { width: 1366, height: 657 }, before = [], at = base } = {}) {
  const page = await browser.newPage(view.width, view.height, view);
  for (const source of before) await page.beforeLoad(source);
  await page.goto(at + query);
  await page.waitFor("window.brikfallPage && brikfallPage.state !== 'loading'", WAIT, `the page ${query} to load`);
  return page;
}

const KEYS = {
  MIDDLE: ['Space', ' ', 32], BACK: ['Escape', 'Escape', 27], FIRE: ['KeyF', 'f', 70],
  LEFT: ['ArrowLeft', 'ArrowLeft', 37], RIGHT: ['ArrowRight', 'ArrowRight', 39],
  DOWN: ['ArrowDown', 'ArrowDown', 40], PAGEDOWN: ['PageDown', 'PageDown', 34], END: ['End', 'End', 35],
  TAB: ['Tab', 'Tab', 9], Z: ['KeyZ', 'z', 90],
};
const keyDown = (page, name) => page.key('keyDown', ...KEYS[name]);
const keyUp = (page, name) => page.key('keyUp', ...KEYS[name]);
// A quick tap: the key is up again long before two polls could read it.
async function tap(page, name, ms = 20) {
  await keyDown(page, name);
  await sleep(ms);
  await keyUp(page, name);
}
const state = (page) => page.eval('brikfallPage.gameState()');
async function toState(page, how, want, what) {
  await how();
  await page.waitFor(`brikfallPage.gameState() === ${want}`, WAIT, what);
}
// Title, then the serve screen, then play, each by a quick tap of MIDDLE.
async function play(page) {
  await page.waitFor('brikfallPage.gameState() === 0 && brikfallPage.shows.length > 2', WAIT, 'the title');
  await toState(page, () => tap(page, 'MIDDLE'), STATE.SERVE, 'the serve screen');
  await toState(page, () => tap(page, 'MIDDLE'), STATE.PLAY, 'play after the launch');
}

// The paddle's speed over the next stretch of game time, px per game second.
async function paddleSpeed(page, gameMs = 250) {
  const a = await page.eval('({ x: brikfallPage.paddleX(), t: brikfallPage.clock() })');
  await page.waitFor(`brikfallPage.clock() - ${a.t} >= ${gameMs}`, WAIT, `${gameMs} ms of game time`);
  const b = await page.eval('({ x: brikfallPage.paddleX(), t: brikfallPage.clock(), key: brikfallPage.heldKey() })');
  return { speed: (b.x - a.x) / ((b.t - a.t) / 1000), x: b.x, key: b.key };
}

// ---- scaling: pictures ------------------------------------------------------------

// The panel scaled as the page should: `k` whole (each pixel k x k), or to
// w x h with each pixel the mean of the panel pixels under it by area.
function scaled(pic, fit) {
  if (fit.mode !== 'filter') {
    const k = fit.k, W = pic.width * k, H = pic.height * k, rgb = new Uint8Array(W * H * 3);
    for (let y = 0; y < H; ++y)
      for (let x = 0; x < W; ++x) {
        const s = (Math.floor(y / k) * pic.width + Math.floor(x / k)) * 3, d = (y * W + x) * 3;
        rgb[d] = pic.rgb[s]; rgb[d + 1] = pic.rgb[s + 1]; rgb[d + 2] = pic.rgb[s + 2];
      }
    return { width: W, height: H, rgb };
  }
  const W = fit.devW, H = fit.devH, kx = pic.width / W, ky = pic.height / H;
  const rgb = new Uint8Array(W * H * 3);
  for (let y = 0; y < H; ++y) {
    const y0 = y * ky, y1 = y0 + ky;
    for (let x = 0; x < W; ++x) {
      const x0 = x * kx, x1 = x0 + kx;
      const sum = [0, 0, 0];
      for (let sy = Math.floor(y0); sy < y1 && sy < pic.height; ++sy) {
        const wy = Math.min(y1, sy + 1) - Math.max(y0, sy);
        for (let sx = Math.floor(x0); sx < x1 && sx < pic.width; ++sx) {
          const w = (Math.min(x1, sx + 1) - Math.max(x0, sx)) * wy, s = (sy * pic.width + sx) * 3;
          sum[0] += pic.rgb[s] * w; sum[1] += pic.rgb[s + 1] * w; sum[2] += pic.rgb[s + 2] * w;
        }
      }
      const d = (y * W + x) * 3;
      for (let c = 0; c < 3; ++c) rgb[d + c] = Math.round(sum[c] / (kx * ky));
    }
  }
  return { width: W, height: H, rgb };
}

// What today's page did below 1x: nearest-pixel, whole strokes dropped.
function nearest(pic, W, H) {
  const rgb = new Uint8Array(W * H * 3);
  for (let y = 0; y < H; ++y)
    for (let x = 0; x < W; ++x) {
      const s = (Math.floor((y + 0.5) * pic.height / H) * pic.width + Math.floor((x + 0.5) * pic.width / W)) * 3;
      const d = (y * W + x) * 3;
      rgb[d] = pic.rgb[s]; rgb[d + 1] = pic.rgb[s + 1]; rgb[d + 2] = pic.rgb[s + 2];
    }
  return { width: W, height: H, rgb };
}

// The measure: the share of pixels more than 12 levels (of 255) off the
// panel's own pixels scaled by area, in any channel. The texts' strokes are
// one or two panel pixels wide: a picture that drops or doubles them is off
// along every stroke; rounding in the GPU is a level or two.
const OFF_LEVELS = 12;
const OFF_SHARE = 0.002;
function offShare(got, want) {
  let off = 0;
  for (let i = 0; i < want.width * want.height; ++i) {
    const k = i * 3;
    if (Math.abs(got.rgb[k] - want.rgb[k]) > OFF_LEVELS || Math.abs(got.rgb[k + 1] - want.rgb[k + 1]) > OFF_LEVELS ||
        Math.abs(got.rgb[k + 2] - want.rgb[k + 2]) > OFF_LEVELS) ++off;
  }
  return off / (want.width * want.height);
}

// ---- the tests -------------------------------------------------------------------

const tests = [];
const test = (name, body) => tests.push({ name, body });

const VIEWS = [
  { name: 'laptop', width: 1366, height: 657 },
  { name: 'full-hd', width: 1920, height: 1080 },
  { name: 'phone', width: 390, height: 844, mobile: true, touch: true },
  { name: 'laptop-2x', width: 1366, height: 657, deviceScaleFactor: 2 },
];

for (const view of VIEWS) {
  test(`at ${view.width}x${view.height}${view.deviceScaleFactor ? ` x${view.deviceScaleFactor}` : ''}: the small texts are the panel's pixels scaled, the page fits`, async () => {
    const problems = [];
    for (const panel of [720, 1080]) {
      const page = await open(`?scene=title&panel=${panel}`, { view });
      try {
        assert(await page.eval('brikfallPage.state') === 'scene', 'the scene is not shown');
        const fit = await page.eval('brikfallPage.fit');
        const layout = await page.eval(`(() => { const r = document.getElementById('screen').getBoundingClientRect();
          const d = document.documentElement;
          const pads = [...document.querySelectorAll('.pad')].map((b) => b.getBoundingClientRect())
            .filter((b) => b.width > 0);
          return { x: r.left, y: r.top, width: r.width, height: r.height, dpr: devicePixelRatio,
                   innerW: innerWidth, innerH: innerHeight, scrollW: d.scrollWidth, scrollH: d.scrollHeight,
                   pads: pads.map((b) => ({ l: b.left, t: b.top, r: b.right, b: b.bottom, w: b.width })) }; })()`);
        writeFileSync(path.join(outRoot, `${view.name}-${panel}.png`), await page.screenshot());
        const where = `panel ${panel} (${fit.mode} ${Number(fit.k).toFixed(3)})`;
        if (layout.scrollW > layout.innerW || layout.scrollH > layout.innerH)
          problems.push(`${where}: the page is ${layout.scrollW}x${layout.scrollH} in a ${layout.innerW}x${layout.innerH} window`);
        if (layout.x < 0 || layout.y < 0 || layout.x + layout.width > layout.innerW + 0.01 ||
            layout.y + layout.height > layout.innerH + 0.01)
          problems.push(`${where}: the picture ${JSON.stringify(layout)} is not all in the window`);
        if (view.touch) {
          if (layout.pads.length !== 5) problems.push(`${where}: ${layout.pads.length} touch buttons shown`);
          for (const p of layout.pads) {
            if (p.w < 44) problems.push(`${where}: a touch button ${p.w} px wide`);
            if (p.l < 0 || p.t < 0 || p.r > layout.innerW || p.b > layout.innerH)
              problems.push(`${where}: a touch button outside the window ${JSON.stringify(p)}`);
          }
        } else if (layout.pads.length !== 0) {
          problems.push(`${where}: touch buttons without a touch screen`);
        }
        // The picture fills what it can: a whole multiple at 1 and above,
        // the window's width or height below.
        const got = decodePng(await page.screenshot(
          { x: layout.x, y: layout.y, width: layout.width, height: layout.height }, layout.dpr));
        const golden = decodePng(readFileSync(path.join(args.frames, `title-${panel}.png`)));
        const want = scaled(golden, fit);
        if (got.width !== want.width || got.height !== want.height) {
          problems.push(`${where}: the picture is ${got.width}x${got.height} device pixels, expected ${want.width}x${want.height}`);
          continue;
        }
        const share = offShare(got, want);
        if (share > OFF_SHARE) problems.push(`${where}: ${(share * 100).toFixed(2)} % of the pixels are off`);
        // The measure catches nearest-pixel scaling below 1x (the page
        // before: 0.59x at 1080 in this window read "PFONE", "Camepad").
        if (fit.mode === 'filter' && fit.k < 0.8) {
          const old = offShare(nearest(golden, want.width, want.height), want);
          if (old <= OFF_SHARE * 5) problems.push(`${where}: the measure does not tell nearest-pixel apart (${old})`);
        }
      } finally {
        await page.close();
      }
    }
    assert(problems.length === 0, problems.join('\n    '));
  });
}

test('keys that scroll a page are kept: the page stays where it is while playing', async () => {
  const page = await open('?panel=1080');
  try {
    await play(page);
    await page.eval(`window.notKept = []; window.addEventListener('keydown', (e) => {
      if (!e.defaultPrevented) notKept.push(e.code); });`);
    for (const name of ['DOWN', 'PAGEDOWN', 'END', 'MIDDLE', 'TAB', 'DOWN']) await tap(page, name, 30);
    await sleep(100);
    const r = await page.eval(`({ y: scrollY, x: scrollX, top: document.scrollingElement.scrollTop, notKept,
      active: document.activeElement.tagName })`);
    assert(r.x === 0 && r.y === 0 && r.top === 0, `the page scrolled: ${JSON.stringify(r)}`);
    assert(r.notKept.length === 0, `keys left to the browser: ${r.notKept.join(' ')}`);
    assert(r.active === 'BODY', `the focus went to ${r.active}`);
  } finally {
    await page.close();
  }
});

test('a hidden page holds the game: no life lost, the clock stands, it goes on where it was', async () => {
  const page = await open('?panel=720');
  try {
    await play(page);
    const hide = (hidden) => page.eval(`Object.defineProperty(document, 'visibilityState', { configurable: true,
      get: () => '${hidden ? 'hidden' : 'visible'}' }); document.dispatchEvent(new Event('visibilitychange'));`);
    for (const how of ['hidden', 'blurred']) {
      const before = await page.eval('({ lives: brikfallPage.lives(), clock: brikfallPage.clock(), ball: brikfallPage.ballX(), turns: brikfallPage.turns.length })');
      if (how === 'hidden') await hide(true);
      else await page.eval("window.dispatchEvent(new Event('blur'))");
      assert(await page.eval('brikfallPage.held'), `the page does not hold when ${how}`);
      assert(await page.eval("!document.getElementById('held').hidden"), 'no note on the page');
      // Long enough for a ball nobody steers to be lost several times over.
      await sleep(4000);
      const during = await page.eval('({ lives: brikfallPage.lives(), clock: brikfallPage.clock(), ball: brikfallPage.ballX(), turns: brikfallPage.turns.length, st: brikfallPage.gameState() })');
      assert(during.lives === before.lives && during.st === STATE.PLAY, `${how}: ${JSON.stringify({ before, during })}`);
      assert(during.clock - before.clock < 100, `${how}: the game's clock moved ${during.clock - before.clock} ms`);
      assert(during.turns - before.turns <= 2, `${how}: ${during.turns - before.turns} frames while held`);
      if (how === 'hidden') await hide(false);
      else await page.eval("window.dispatchEvent(new Event('focus'))");
      assert(!(await page.eval('brikfallPage.held')), `the page still holds after ${how}`);
      await page.waitFor(`brikfallPage.turns.length > ${during.turns + 5}`, WAIT, 'frames after the hold');
      const after = await page.eval('({ lives: brikfallPage.lives(), clock: brikfallPage.clock(), ball: brikfallPage.ballX() })');
      assert(after.clock - during.clock < 2000, `${how}: the clock jumped ${after.clock - during.clock} ms`);
      assert(after.ball !== during.ball || after.lives !== during.lives, `${how}: the game does not go on`);
      assert(await page.eval("document.getElementById('held').hidden"), 'the note stays');
    }
  } finally {
    await page.close();
  }
});

test('quick taps of 20 ms count: start, launch, pause, resume', async () => {
  const page = await open('?panel=720');
  try {
    await play(page);
    await tap(page, 'BACK');
    await page.waitFor('brikfallPage.paused() === 1', WAIT, 'the pause from a 20 ms tap');
    await tap(page, 'MIDDLE');
    await page.waitFor('brikfallPage.paused() === 0', WAIT, 'the resume from a 20 ms tap');
  } finally {
    await page.close();
  }
});

test('a stalled timer loses no press, and the in-page link stays active', async () => {
  const page = await open('?panel=720', { before: [FAKE_PAD] });
  try {
    await page.waitFor(`brikfallPage.links.includes(${LINK_ACTIVE_GAMEPAD}) && brikfallPage.gameState() === 0`,
      WAIT, 'the link active with the gamepad');
    await sleep(300);
    const from = await page.eval('brikfallPage.links.length');
    const logFrom = await page.eval('brikfallPage.log.length');
    // The page's one thread busy for a second; a key tapped meanwhile.
    const stall = page.eval('(() => { const until = performance.now() + 1000; while (performance.now() < until); return 1; })()');
    await sleep(200);
    const down = keyDown(page, 'MIDDLE');
    await sleep(20);
    const up = keyUp(page, 'MIDDLE');
    await Promise.all([stall, down, up]);
    await page.waitFor(`brikfallPage.gameState() === ${STATE.SERVE}`, WAIT, 'the serve screen from the press made in the stall');
    await page.waitFor(`brikfallPage.links.length > ${from + 20}`, WAIT, 'turns after the stall');
    const links = await page.eval(`brikfallPage.links.slice(${from})`);
    assert(links.every((l) => l === LINK_ACTIVE_GAMEPAD), `the link went ${[...new Set(links)].join(', ')} (active gamepad is ${LINK_ACTIVE_GAMEPAD})`);
    const lines = await page.eval(`brikfallPage.log.slice(${logFrom}).filter((l) => l.startsWith('controller:'))`);
    assert(lines.length === 0, `the game's link logged ${lines.join('; ')}`);
  } finally {
    await page.close();
  }
});

test('the keyboard steers and fires at once (the arrows through the controller relay)', async () => {
  const page = await open('?panel=720');
  try {
    await play(page);
    // Each measured once the key is on the line and the game has moved on.
    await keyDown(page, 'RIGHT');
    await page.waitFor(`brikfallPage.heldKey() === ${KEY.RIGHT}`, WAIT, 'Right on the key line');
    await paddleSpeed(page, 60);
    const alone = await paddleSpeed(page, 120);
    await keyDown(page, 'FIRE');
    await page.waitFor(`brikfallPage.heldKey() === ${KEY.FIRE}`, WAIT, 'F on the key line');
    await paddleSpeed(page, 60);
    const both = await paddleSpeed(page, 120);
    await keyUp(page, 'FIRE');
    await keyUp(page, 'RIGHT');
    // The keys move the paddle at 640 px/s of game time (read between frames
    // 33 ms apart, so give or take a quarter over these 120 ms; a loaded
    // machine's late frames, each at most 0.1 s of game time, only slow it);
    // double speed or the stick's full 2560 px/s would be a fault.
    assert(alone.speed > 200 && alone.speed <= 1000, `Right alone moves the paddle at ${alone.speed} px/s`);
    assert(both.key === KEY.FIRE, `the fire key is not on the line (${both.key})`);
    // Steering goes on (before, F covered Right and the paddle stood), at
    // the keys' speed; the wall may stop it.
    assert(both.speed > 200 && both.speed <= 1000 || both.x >= 1070,
      `Right with F held moves the paddle at ${both.speed} px/s (alone ${alone.speed})`);
    assert((await page.eval("document.getElementById('controller').textContent")).includes('the keyboard'),
      'the controller line does not say the keyboard is relayed');
  } finally {
    await page.close();
  }
});

// A gamepad the page's Gamepad API reports (as browser_test.mjs).
const FAKE_PAD = `
  window.testPad = { id: 'Test Pad (standard)', index: 0, connected: true, mapping: 'standard', timestamp: 0,
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    axes: [0, 0, 0, 0] };
  navigator.getGamepads = () => [window.testPad, null, null, null];`;

test('touch on a 390x844 phone: start, launch, steer and fire with two fingers, pause', async () => {
  const view = { width: 390, height: 844, mobile: true, touch: true };
  const page = await open('?panel=720', { view });
  try {
    await page.waitFor('brikfallPage.gameState() === 0 && brikfallPage.shows.length > 2', WAIT, 'the title');
    const at = await page.eval(`Object.fromEntries([...document.querySelectorAll('.pad')].map((b) => {
      const r = b.getBoundingClientRect(); return [b.dataset.key, { x: r.left + r.width / 2, y: r.top + r.height / 2 }]; }))`);
    const touch = (type, points) => page.send('Input.dispatchTouchEvent', { type,
      touchPoints: points.map(([key, id]) => ({ x: at[key].x, y: at[key].y, id })) });
    const touchTap = async (key) => {
      await touch('touchStart', [[key, 1]]);
      await sleep(20);
      await touch('touchEnd', []);
    };
    await toState(page, () => touchTap('Space'), STATE.SERVE, 'the serve screen from a touch');
    await toState(page, () => touchTap('Space'), STATE.PLAY, 'the launch from a touch');
    await touch('touchStart', [['ArrowLeft', 1]]);
    await page.waitFor(`brikfallPage.heldKey() === ${KEY.LEFT}`, WAIT, '◀ on the key line');
    await paddleSpeed(page, 60);
    const alone = await paddleSpeed(page, 120);
    await touch('touchStart', [['ArrowLeft', 1], ['Space', 2]]);
    await page.waitFor(`brikfallPage.heldKey() === ${KEY.MIDDLE}`, WAIT, '● on the key line');
    await paddleSpeed(page, 60);
    const both = await paddleSpeed(page, 120);
    await touch('touchEnd', []);
    assert(alone.speed < -200 && alone.speed >= -1000, `◀ alone moves the paddle at ${alone.speed} px/s`);
    assert(both.key === KEY.MIDDLE, `fire is not held with ◀ (${both.key})`);
    assert(both.speed < -200 && both.speed >= -1000 || both.x <= 210,
      `◀ with ● moves the paddle at ${both.speed} px/s (alone ${alone.speed})`);
    await touchTap('Escape');
    await page.waitFor('brikfallPage.paused() === 1', WAIT, 'the pause from a touch');
    assert(await page.eval('scrollY === 0 && visualViewport.scale === 1'), 'the page scrolled or zoomed');
  } finally {
    await page.close();
  }
});

test('no warning or error on load and at the first key; the favicon and manifest are there', async () => {
  requested.length = 0;
  const page = await open('?panel=720');
  try {
    await page.waitFor('brikfallPage.shows.length > 2', WAIT, 'frames');
    assert(await page.eval("document.getElementById('loading').hidden"), 'the loading note stays');
    assert(await page.eval("brikfallPage.audio === 'none'"), 'an audio context before any gesture');
    await tap(page, 'MIDDLE');
    await page.waitFor("brikfallPage.audio === 'running'", WAIT, 'the audio context after the first key');
    await sleep(300);
    const problems = [...page.console, ...page.errors];
    assert(problems.length === 0, problems.join('\n    '));
    const missing = requested.map((u) => new URL(u, base).pathname).filter((p) => p !== '/' &&
      !existsSync(path.join(args.site, p)));
    assert(missing.length === 0, `requested and missing: ${missing.join(' ')}`);
    const manifest = await page.eval("fetch('manifest.webmanifest').then((r) => r.json())");
    assert(manifest.icons.length > 0 && manifest.start_url, 'no manifest');
  } finally {
    await page.close();
  }
});

test('sound settings are kept, full screen from its button and its key', async () => {
  const page = await open('?panel=720');
  try {
    await page.waitFor('brikfallPage.shows.length > 2', WAIT, 'frames');
    const click = async (id) => {
      const r = await page.eval(`(() => { const b = document.getElementById('${id}').getBoundingClientRect();
        return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; })()`);
      for (const type of ['mousePressed', 'mouseReleased'])
        await page.send('Input.dispatchMouseEvent', { type, x: r.x, y: r.y, button: 'left', clickCount: 1 });
    };
    await click('mute');
    await page.eval(`(() => { const v = document.getElementById('volume'); v.value = '40';
      v.dispatchEvent(new Event('input')); })()`);
    assert(await page.eval("localStorage.getItem('brikfall.volume') === '40' && localStorage.getItem('brikfall.muted') === '0'"),
      `stored: ${await page.eval("JSON.stringify(localStorage)")}`);
    await click('mute');
    assert(await page.eval("localStorage.getItem('brikfall.muted') === '1'"), 'mute is not stored');
    await page.send('Page.reload');
    await page.waitFor("window.brikfallPage && brikfallPage.state === 'running'", WAIT, 'the page to load again');
    const after = await page.eval("({ mute: document.getElementById('mute').textContent, volume: document.getElementById('volume').value })");
    assert(after.mute === 'Sound off' && after.volume === '40', `after a reload: ${JSON.stringify(after)}`);
    await click('fullscreen');
    await page.waitFor("document.fullscreenElement === document.getElementById('app')", WAIT, 'full screen from the button');
    await tap(page, 'Z');
    await page.waitFor('document.fullscreenElement === null', WAIT, 'full screen left by Z');
  } finally {
    await page.close();
  }
});

test('offline: once loaded, the page reloads and plays from its service worker', async () => {
  const own = await startServer(args.site, 0);
  const at = `http://127.0.0.1:${own.address().port}/`;
  let closed = false;
  const page = await open('?panel=720', { at });
  try {
    await page.waitFor(`navigator.serviceWorker.controller !== null`, WAIT, 'the service worker to take the page');
    const cached = await page.waitFor(`caches.keys().then(async (names) => { const n = names.find((x) => x.startsWith('brikfall-'));
      return n && (await (await caches.open(n)).keys()).length >= 7 ? n : null; })`, WAIT, 'the files in the cache');
    const digest = readFileSync(path.join(args.site, 'sw.js'), 'utf8').match(/brikfall-[0-9a-f]+/)[0];
    assert(cached === digest, `the cache is ${cached}, the build's ${digest}`);
    await new Promise((resolve) => { own.close(resolve); own.closeAllConnections(); closed = true; });
    await page.send('Page.reload');
    await page.waitFor("window.brikfallPage && brikfallPage.state === 'running' && brikfallPage.shows.length > 2",
      WAIT, 'the page to run again with the server gone');
    await play(page);
  } finally {
    await page.close();
    if (!closed) own.close();
  }
});

// ---- run -----------------------------------------------------------------------------

await runSuite('page', tests, {
  only: args.only,
  close: async () => {
    await browser.close();
    server.close();
  },
});
