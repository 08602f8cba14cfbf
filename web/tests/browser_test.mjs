// The page in a real headless Chromium, served by web/serve.mjs on an
// ephemeral loopback port:
//   - every golden scene drawn in the browser equals docs/frames, pixel for
//     pixel, read back from a screenshot of the page;
//   - a scripted game (start, launch, fire, pause, resume, hold PLAY to leave)
//     passes the screens it should and plays the tones it should;
//   - a gamepad through the Gamepad API, as a gamepad and as an RC transmitter;
//   - the best score saved in the page's storage at a game over, read again;
//   - bad input: no WebAssembly, storage refused, corrupt stored best scores.
//
//   node web/tests/browser_test.mjs --site build/web/site --frames docs/frames
//        [--chromium PATH] [--out DIR] [--only REGEX] [--shot FILE.png]
//        [--bench FILE.json]
//
// --shot writes a screenshot of the whole page during the scripted game
// (the README's picture); --bench measures instead of testing (docs/web.md).
import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import path from 'node:path';

import { Browser, sleep } from './cdp.mjs';
import { runSuite, suiteSetup } from './suite.mjs';
import { comparePictures, decodePng } from './png.mjs';
import { startServer } from '../serve.mjs';

const { args, chromium, outRoot } = suiteSetup('browser', 'browser_test.mjs --site DIR --frames DIR [--chromium PATH] [--out DIR] [--only REGEX]');

const STATE = { TITLE: 0, SERVE: 1, PLAY: 2, LEVEL_CLEAR: 3, GAME_OVER: 4 };
const SCENES = ['title', 'serve', 'play-full-wall', 'play-capsules-bolts', 'pause', 'level-clear', 'game-over'];
const BEST_KEY = '/record/norax-x/data/brikfall.hi';
const VIEW = { width: 1960, height: 1200 };

const server = await startServer(args.site, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await Browser.launch(chromium, outRoot);

// ---- helpers -------------------------------------------------------------------

async function open(query, { before = [], view = VIEW } = {}) {
  const page = await browser.newPage(view.width, view.height);
  for (const source of before) await page.beforeLoad(source);
  await page.goto(base + query);
  await page.waitFor("window.brikfallPage && brikfallPage.state !== 'loading'", 15000, `the page ${query} to load`);
  return page;
}

async function canvasShot(page) {
  const r = await page.eval(`(() => { const b = document.getElementById('screen').getBoundingClientRect();
    return { x: b.left, y: b.top, width: b.width, height: b.height }; })()`);
  return decodePng(await page.screenshot(r));
}

const KEYS = {
  MIDDLE: ['Space', ' ', 32], BACK: ['Escape', 'Escape', 27], PLAY: ['KeyP', 'p', 80],
  LEFT: ['ArrowLeft', 'ArrowLeft', 37], RIGHT: ['ArrowRight', 'ArrowRight', 39],
};
async function hold(page, name, ms) {
  const [code, key, vk] = KEYS[name];
  await page.key('keyDown', code, key, vk);
  await sleep(ms);
  await page.key('keyUp', code, key, vk);
}
// A key press: long enough for two 40 ms polls in a row to see it, and the
// release as long, so that the next press is a new one.
const tap = async (page, name) => {
  await hold(page, name, 140);
  await sleep(140);
};

function assert(ok, text) {
  if (!ok) throw new Error(text);
}

// Tones as the buzzer played them: [{hz, from, ms}] from the page's changes.
function tonesOf(changes) {
  const out = [];
  for (let i = 0; i < changes.length; ++i) {
    if (changes[i].hz <= 0) continue;
    const next = changes[i + 1];
    out.push({ hz: changes[i].hz, from: changes[i].at, ms: next ? next.at - changes[i].at : Infinity });
  }
  return out;
}
const near = (a, b, eps) => Math.abs(a - b) <= eps;

// The colour of the pause and game-over panels, and of the cleared sky.
const PANEL = [0x10, 0x18, 0x28];
function share(pic, x0, y0, w, h, [r, g, b]) {
  let n = 0;
  for (let y = y0; y < y0 + h; ++y)
    for (let x = x0; x < x0 + w; ++x) {
      const k = (y * pic.width + x) * 3;
      if (pic.rgb[k] === r && pic.rgb[k + 1] === g && pic.rgb[k + 2] === b) ++n;
    }
  return n / (w * h);
}

// A gamepad the page's Gamepad API reports, moved by the test through
// window.testPad (17 buttons, 4 axes, as the standard layout).
const FAKE_PAD = `
  window.testPad = { id: 'Test Pad (standard)', index: 0, connected: true, mapping: 'standard', timestamp: 0,
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    axes: [0, 0, 0, 0] };
  window.testPadSet = (button, down) => { const b = window.testPad.buttons[button];
    b.pressed = down; b.value = down ? 1 : 0; };
  navigator.getGamepads = () => [window.testPad, null, null, null];`;

// ---- the tests -------------------------------------------------------------------

const tests = [];
const test = (name, body) => tests.push({ name, body });

for (const panel of [720, 1080]) {
  test(`golden scenes at ${panel} equal docs/frames from a screenshot`, async () => {
    const problems = [];
    for (const scene of SCENES) {
      const page = await open(`?scene=${scene}&panel=${panel}&scale=1`);
      try {
        assert(await page.eval('brikfallPage.state') === 'scene', `${scene}: ${await page.eval("document.getElementById('status').textContent")}`);
        const got = await canvasShot(page);
        const want = decodePng(readFileSync(path.join(args.frames, `${scene}-${panel}.png`)));
        const { differ, note } = comparePictures(got, want);
        if (differ !== 0) {
          const file = path.join(outRoot, `${scene}-${panel}-browser.png`);
          writeFileSync(file, await page.screenshot());
          problems.push(`${scene}: ${differ < 0 ? note : `${differ} pixels differ, first ${note}`} (${file})`);
        }
      } finally {
        await page.close();
      }
    }
    assert(problems.length === 0, problems.join('\n    '));
  });
}

test('a scripted game: start, launch, fire, pause, resume, pause, hold PLAY to leave', async () => {
  const page = await open('?panel=720&scale=1');
  try {
    assert(await page.eval('brikfallPage.state') === 'running', 'the game is not running');
    assert(await page.eval('brikfallPage.display') !== '', 'no display path');
    await page.waitFor('brikfallPage.gameState() === 0 && brikfallPage.shows.length > 3', 5000, 'the title');
    const title = await canvasShot(page);
    assert(share(title, 0, 0, 1280, 720, [0x05, 0x07, 0x0e]) > 0.5, 'the title screen is not drawn');

    await tap(page, 'MIDDLE');
    await page.waitFor(`brikfallPage.gameState() === ${STATE.SERVE}`, 3000, 'the serve screen after MIDDLE');
    const before = await page.eval('brikfallPage.tones.length');
    await tap(page, 'MIDDLE');
    await page.waitFor(`brikfallPage.gameState() === ${STATE.PLAY}`, 3000, 'play after the launch');
    await page.waitFor(`brikfallPage.tones.length >= ${before} + 2`, 3000, 'the launch tone to end');
    const launchChanges = await page.eval(`brikfallPage.tones.slice(${before})`);
    const launch = tonesOf(launchChanges);
    assert(launch.length > 0 && near(launch[0].hz, 520, 0.01) && near(launch[0].ms, 30, 0.01),
      `the launch tone is ${JSON.stringify(launch[0])}, expected 520 Hz for 30 ms`);
    // What Web Audio makes of it: 30 ms of a 520 Hz square wave.
    const heard = await page.eval(`brikfallPage.renderTones(${JSON.stringify(launchChanges.slice(0, 2))})`);
    assert(heard.length === 1 && near(heard[0].hz, 520, 1) && near(heard[0].ms, 30, 0.1),
      `Web Audio plays the launch tone as ${JSON.stringify(heard)}`);

    await hold(page, 'MIDDLE', 300); // fire (without the laser: nothing to shoot, the game goes on)
    await sleep(140);
    assert(await page.eval('brikfallPage.gameState()') === STATE.PLAY, 'fire left the play screen');

    await tap(page, 'BACK');
    await page.waitFor('brikfallPage.paused() === 1', 3000, 'the pause');
    let paused = await canvasShot(page); // the panel is on the frame after
    for (const until = Date.now() + 60000; share(paused, 560, 330, 160, 60, PANEL) <= 0.3 && Date.now() < until;)
      paused = await canvasShot(page);
    assert(share(paused, 560, 330, 160, 60, PANEL) > 0.3, 'the pause panel is not shown');
    await tap(page, 'MIDDLE');
    await page.waitFor('brikfallPage.paused() === 0', 3000, 'the game to resume');

    // The exit hold while paused: a game tone (the ball on a wall) would cut
    // the rising tone off, as it does on the goggles, where the sound thread's
    // writes and the exit tone's share the buzzer and the last write wins.
    await tap(page, 'BACK');
    await page.waitFor('brikfallPage.paused() === 1', 3000, 'the second pause');
    const beforeExit = await page.eval('brikfallPage.tones.length');
    // PLAY held until the game ends: 3 s of the game's polls, however the
    // page's timer keeps up on a busy machine.
    await page.key('keyDown', ...KEYS.PLAY);
    await page.waitFor("brikfallPage.state === 'ended'", 3400, 'the end after the PLAY hold');
    await page.key('keyUp', ...KEYS.PLAY);
    const exitTones = tonesOf(await page.eval(`brikfallPage.tones.slice(${beforeExit})`))
      .filter((t) => t.hz >= 399); // game tones may sound in between
    const rising = exitTones.filter((t) => t.hz < 1600);
    assert(rising.length >= 40, `the exit hold's rising tone has ${rising.length} steps`);
    assert(near(rising[0].hz, 400, 1), `the rising tone starts at ${rising[0].hz} Hz`);
    for (let i = 1; i < rising.length; ++i)
      assert(rising[i].hz >= rising[i - 1].hz, `the exit tone falls at step ${i}`);
    assert(rising[rising.length - 1].hz > 1400, `the rising tone ends at ${rising[rising.length - 1].hz} Hz`);
    const beep = exitTones[exitTones.length - 1];
    assert(near(beep.hz, 1700, 0.01) && near(beep.ms, 100, 0.01),
      `the confirmation beep is ${JSON.stringify(beep)}, expected 1700 Hz for 100 ms`);
    const beepHeard = await page.eval(`brikfallPage.renderTones(${JSON.stringify([
      { at: beep.from, hz: beep.hz }, { at: beep.from + beep.ms, hz: 0 }])})`);
    assert(beepHeard.length === 1 && near(beepHeard[0].hz, 1700, 2) && near(beepHeard[0].ms, 100, 0.1),
      `Web Audio plays the beep as ${JSON.stringify(beepHeard)}`);

    const exitLine = await page.eval("document.getElementById('exit-line').textContent");
    assert(/^nrxbrikfall: exit after \d+ ms$/.test(exitLine), `the exit line shown is "${exitLine}"`);
    assert(await page.eval("!document.getElementById('ended').hidden && !!document.getElementById('again')"),
      'no "start again"');
    await page.eval("document.getElementById('again').click()");
    await page.waitFor("brikfallPage.state === 'running' && brikfallPage.gameState() === 0", 5000,
      'the game to start again');
    assert(await page.eval('brikfallPage.log.some((l) => l.startsWith("nrxbrikfall v"))'), 'no version line');
  } finally {
    await page.close();
  }
});

// The README's picture: the page as a player sees it, a game under way.
if (args.shot) {
  test('a screenshot of the page for the README', async () => {
    const page = await open('?panel=720', { view: { width: 1296, height: 766 } });
    try {
      await tap(page, 'MIDDLE');
      await page.waitFor(`brikfallPage.gameState() === ${STATE.SERVE}`, 3000, 'the serve screen');
      await tap(page, 'MIDDLE');
      await page.waitFor(`brikfallPage.gameState() === ${STATE.PLAY}`, 3000, 'play');
      await hold(page, 'LEFT', 400);
      await sleep(900);
      writeFileSync(args.shot, await page.screenshot());
    } finally {
      await page.close();
    }
  });
}

for (const rc of [false, true]) {
  test(`a gamepad through the Gamepad API${rc ? ' as an RC transmitter' : ''} reaches the game`, async () => {
    const page = await open(`?panel=720${rc ? '&rc=1' : ''}`, { before: [FAKE_PAD] });
    try {
      const kind = rc ? 'an RC transmitter' : 'a gamepad';
      await page.waitFor(`document.getElementById('controller').textContent.includes('active, ${kind}')`, 3000,
        `the controller line to say the link is active with ${kind}`);
      await tap(page, 'MIDDLE'); // to the serve screen
      await page.waitFor(`brikfallPage.gameState() === ${STATE.SERVE}`, 3000, 'the serve screen');
      // START launches a gamepad; an RC transmitter launches with the right
      // stick pushed down past three quarters.
      if (rc) await page.eval('testPad.axes[3] = 0.9');
      else await page.eval('testPadSet(9, true)');
      await page.waitFor(`brikfallPage.gameState() === ${STATE.PLAY}`, 3000, 'the launch from the controller');
    } finally {
      await page.close();
    }
  });
}

test('a browser without WebAssembly is told so on the page', async () => {
  const page = await open('', { before: ['delete window.WebAssembly;'] });
  try {
    assert(await page.eval('brikfallPage.state') === 'failed', 'the page did not fail');
    const text = await page.eval("document.getElementById('status').textContent");
    assert(text.includes('no WebAssembly'), `the page says "${text}"`);
  } finally {
    await page.close();
  }
});

test('storage refused: the page says so and the game plays with best 0', async () => {
  const refuse = `Object.defineProperty(window, 'localStorage', { configurable: true,
    get() { throw new DOMException('The user denied storage for this site.', 'SecurityError'); } });`;
  const page = await open('', { before: [refuse] });
  try {
    assert(await page.eval('brikfallPage.state') === 'running', 'the game does not run');
    const text = await page.eval("document.getElementById('status').textContent");
    assert(text.includes('refuses the page its storage'), `the page says "${text}"`);
    assert(await page.eval('brikfallPage.best()') === 0, 'a best score from nowhere');
  } finally {
    await page.close();
  }
});

test('a game over saves the best score in the page\'s storage and the next load reads it', async () => {
  const page = await open('?panel=720');
  try {
    assert(await page.eval(`localStorage.getItem(${JSON.stringify(BEST_KEY)})`) === null, 'storage not empty');
    // Each ball launched, then the paddle kept on the side away from it, so
    // that the ball is soon lost. (A press is the move from no key to a key:
    // the steering key is let go for each launch.)
    let steering = null;
    const steer = async (name) => {
      if (steering === name) return;
      if (steering) await page.key('keyUp', ...KEYS[steering]);
      if (name) await page.key('keyDown', ...KEYS[name]);
      steering = name;
    };
    // The title is up (a busy machine's first frame can come seconds after
    // the page), then to the serve screen.
    await page.waitFor('brikfallPage.gameState() === 0 && brikfallPage.shows.length > 3', 5000, 'the title');
    await tap(page, 'MIDDLE');
    await page.waitFor(`brikfallPage.gameState() === ${STATE.SERVE}`, 3000, 'the serve screen');
    const until = Date.now() + 180000; // only against a hang: losing three balls takes some 15 s
    const seen = [];
    for (let st; (st = await page.eval('brikfallPage.gameState()')) !== STATE.GAME_OVER && Date.now() < until;) {
      if (seen[seen.length - 1] !== st) seen.push(st);
      if (st === STATE.SERVE) {
        await steer(null);
        await sleep(140);
        await tap(page, 'MIDDLE');
      } else {
        await steer(await page.eval('brikfallPage.ballX()') > 640 ? 'LEFT' : 'RIGHT');
        await sleep(50);
      }
    }
    await steer(null);
    assert(await page.eval('brikfallPage.gameState()') === STATE.GAME_OVER,
      `no game over within 180 s (screens ${seen.join(' ')})`);
    const best = await page.eval('brikfallPage.best()');
    const stored = await page.eval(`localStorage.getItem(${JSON.stringify(BEST_KEY)})`);
    assert(stored === `${best}\n`, `storage holds ${JSON.stringify(stored)}, the game's best is ${best}`);
    const keys = await page.eval('Object.keys(localStorage)');
    assert(keys.length === 1, `storage holds ${JSON.stringify(keys)}, not the one file`);
    await page.send('Page.reload');
    await page.waitFor("brikfallPage.state === 'running'", 10000, 'the page to load again');
    assert(await page.eval('brikfallPage.best()') === best, 'the next load does not read the best score');
  } finally {
    await page.close();
  }
});

test('the stored best score reads by the goggles\' rules: corrupt values are 0', async () => {
  const cases = [
    ['4210\n', 4210], ['  77 points', 77], ['-5\n', -5], ['abc', 0], ['', 0], ['+', 0],
    ['99999999999999999999\n', 0], ['\u00e9\u00e9', 0],
  ];
  const problems = [];
  for (const [stored, want] of cases) {
    const put = `localStorage.setItem(${JSON.stringify(BEST_KEY)}, ${JSON.stringify(stored)});`;
    const page = await open('', { before: [put] });
    try {
      const got = await page.eval('brikfallPage.best()');
      if (got !== want) problems.push(`${JSON.stringify(stored)} reads as ${got}, expected ${want}`);
    } finally {
      await page.close();
    }
  }
  assert(problems.length === 0, problems.join('; '));
});

// ---- the benchmark ----------------------------------------------------------------

async function bench(file) {
  const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const kept = s.slice(0, s.length - Math.floor(s.length / 20));
    return { n: s.length, mean: s.reduce((a, b) => a + b, 0) / Math.max(1, s.length), median: s[s.length >> 1] || 0,
             p95: s[Math.floor(s.length * 0.95)] || 0,
             // without the slowest 5 %, as brikfall-web-bench-native reports
             trimmed: kept.reduce((a, b) => a + b, 0) / Math.max(1, kept.length) };
  };
  const wasm = readFileSync(path.join(args.site, 'brikfall.wasm'));
  const js = readFileSync(path.join(args.site, 'brikfall.js'));
  const out = { wasm_bytes: wasm.length, wasm_gzip_bytes: gzipSync(wasm, { level: 9 }).length, js_bytes: js.length,
                js_gzip_bytes: gzipSync(js, { level: 9 }).length };
  const first = [];
  for (let i = 0; i < 5; ++i) {
    const page = await open('?panel=1080', { view: { width: 1920, height: 1080 } });
    await page.waitFor('brikfallPage.firstFrameMs > 0', 5000, 'the first frame');
    first.push(await page.eval('brikfallPage.firstFrameMs'));
    await page.close();
  }
  out.first_frame_ms = stats(first);
  for (const display of ['webgl2', '2d']) {
    const page = await open(`?panel=1080&scale=1&display=${display}`);
    await sleep(4000); // the title: the stars move every frame
    const r = await page.eval('({ turns: brikfallPage.turns.slice(10), shows: brikfallPage.shows.slice(10), d: brikfallPage.display })');
    out[`show_${r.d}_ms`] = stats(r.shows);
    if (display === 'webgl2') out.turn_title_1080_ms = stats(r.turns);
    await page.close();
  }
  for (const scene of ['title', 'play-full-wall']) {
    const page = await open(`?scene=${scene}&panel=1080&scale=1`);
    await page.eval(`brikfallPage.benchFrames('${scene}', 300, 0)`); // warm: the engine's optimising tier
    out[`frame_${scene}_1080_ms`] = stats(await page.eval(`brikfallPage.benchFrames('${scene}', 300, 0)`));
    out[`frame_${scene}_1080_paced_ms`] = stats(await page.eval(`brikfallPage.benchFrames('${scene}', 150, 33)`));
    await page.close();
  }
  writeFileSync(file, JSON.stringify(out, null, 2) + '\n');
  console.log(JSON.stringify(out, null, 2));
}

// ---- run -----------------------------------------------------------------------------

await runSuite('browser', tests, {
  only: args.only,
  instead: args.bench ? () => bench(args.bench) : null,
  close: async () => {
    await browser.close();
    server.close();
  },
});
