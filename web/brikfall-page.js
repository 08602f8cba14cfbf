// The page around nrxbrikfall's WebAssembly: it shows the overlay page the
// game pans to, turns the keyboard into the goggle keys and the Gamepad API
// into the in-page controller bridge, plays the buzzer with Web Audio, and
// runs the game's loop from the browser's timer (web/web_app.cpp).
//
// Query: panel=1080 (the 1920x1080 goggles; default 720), rc=1 (the gamepad
// plays as an RC transmitter), scale=N (N page pixels per CSS pixel instead of
// fitting the window), touch=1 (the touch controls without a touch screen),
// scene=NAME (one golden scene, for the tests).
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const panel = params.get('panel') === '1080' ? 1080 : 720;
  const rc = params.get('rc') === '1';
  const scene = params.get('scene');
  const fixedScale = Number(params.get('scale')) > 0 ? Number(params.get('scale')) : 0;
  const root = document.documentElement;
  let module = null;

  const canvas = document.getElementById('screen');
  const statusLine = document.getElementById('status');
  const controllerLine = document.getElementById('controller');
  const helpPanel = document.getElementById('help');

  // What the tests and the curious read: window.brikfallPage.
  const page = {
    state: 'loading', // loading, running, ended, failed, scene
    log: [],          // the game's standard error, line by line
    tones: [],        // {at: ms, hz}: every change of what the buzzer plays
    turns: [],        // ms of each turn that drew a frame (poll, input, step, render, flip)
    shows: [],        // ms of each showing of a page (upload and draw)
    firstFrameMs: 0,  // ms from navigation to the first page on the canvas
    display: '',      // webgl2, webgl or 2d
    audio: 'none',    // the state of the AudioContext
    held: false,      // the game held (the page hidden or in the background)
    fit: null,        // how the canvas is scaled: {mode: whole|filter|fixed, k, devW, devH}
    links: [],        // the game's link (web_link) at each turn after the first active one
  };
  window.brikfallPage = page;
  // The game's own view, for the tests.
  page.gameState = () => (module ? module._web_game_state() : -1);
  page.paused = () => (module ? module._web_game_paused() : -1);
  page.best = () => (module ? module._web_best() : -1);
  page.ballX = () => (module ? module._web_ball_x() : -1);
  page.lives = () => (module ? module._web_game_lives() : -1);
  page.paddleX = () => (module ? module._web_paddle_x() : -1);
  page.clock = () => (module ? module._web_clock_ms() : -1);
  page.heldKey = () => heldKey;

  // The status line: what the page cannot do (no storage, no audio), or
  // why the game does not run.
  const notes = [];
  function say(text, fatal) {
    if (fatal) notes.length = 0;
    if (!notes.includes(text)) notes.push(text);
    statusLine.textContent = notes.join(' ');
    statusLine.className = fatal ? 'fatal' : '';
  }

  const loading = document.getElementById('loading');
  function fail(text) {
    page.state = 'failed';
    loading.hidden = true;
    say(text, true);
  }

  // ---- options -------------------------------------------------------------
  function optionLink(key, value, label, current) {
    if (current) return '<b>' + label + '</b>';
    const q = new URLSearchParams(location.search);
    if (value === null) q.delete(key); else q.set(key, value);
    const s = q.toString();
    return '<a href="?' + s + '">' + label + '</a>';
  }
  document.getElementById('options').innerHTML =
    'Panel: ' + optionLink('panel', null, '1280×720', panel === 720) + ' · ' +
    optionLink('panel', '1080', '1920×1080', panel === 1080) +
    ' &nbsp;|&nbsp; a gamepad plays as ' + optionLink('rc', null, 'a gamepad', !rc) + ' · ' +
    optionLink('rc', '1', 'an RC transmitter', rc);

  // ---- the canvas: the page's shape kept, every text legible -------------------
  // At or above one device pixel per panel pixel the page is shown at the
  // largest whole multiple that fits, nearest-pixel: crisp, every pixel the
  // same size. Below that the canvas has the size it is shown at, in device
  // pixels, and each of its pixels is the mean of the panel pixels under it
  // (an area filter): nearest-pixel would drop whole strokes of the small
  // texts. The picture sits on whole device pixels.
  const width = panel === 1080 ? 1920 : 1280;
  const height = panel;
  const stage = document.getElementById('stage');
  let screen = null; // {show(heap, ptr), resize(w, h, filtered)}
  let lastPtr = 0;

  function fit() {
    const dpr = window.devicePixelRatio || 1;
    const box = stage.getBoundingClientRect();
    const availW = Math.max(1, Math.floor(box.width * dpr)), availH = Math.max(1, Math.floor(box.height * dpr));
    let f;
    if (fixedScale) {
      f = { mode: 'fixed', k: fixedScale, devW: width, devH: height,
            cssW: Math.max(1, Math.floor(width * fixedScale)), cssH: Math.max(1, Math.floor(height * fixedScale)) };
    } else {
      const s = Math.min(availW / width, availH / height);
      if (s >= 1) {
        const k = Math.floor(s);
        f = { mode: 'whole', k, devW: width, devH: height, cssW: width * k / dpr, cssH: height * k / dpr };
      } else {
        const devW = Math.max(1, Math.floor(width * s)), devH = Math.max(1, Math.floor(height * s));
        f = { mode: 'filter', k: s, devW, devH, cssW: devW / dpr, cssH: devH / dpr };
      }
    }
    const shownW = Math.round(f.cssW * dpr), shownH = Math.round(f.cssH * dpr);
    canvas.style.width = f.cssW + 'px';
    canvas.style.height = f.cssH + 'px';
    canvas.style.left = Math.max(0, Math.floor((availW - shownW) / 2)) / dpr + 'px';
    canvas.style.top = Math.max(0, Math.floor((availH - shownH) / 2)) / dpr + 'px';
    canvas.classList.toggle('crisp', f.mode !== 'filter');
    page.fit = f;
    if (screen) {
      screen.resize(f.devW, f.devH, f.mode === 'filter');
      if (lastPtr) screen.show(module.HEAPU8, lastPtr);
    } else {
      canvas.width = f.devW;
      canvas.height = f.devH;
    }
  }
  fit();
  window.addEventListener('resize', fit);
  // A move to a screen of another pixel ratio (or a zoom) changes the device
  // pixels without a resize on some browsers.
  (function watchRatio() {
    const m = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    m.addEventListener('change', () => { fit(); watchRatio(); }, { once: true });
  })();
  if (window.ResizeObserver) new ResizeObserver(() => fit()).observe(stage);

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This browser cannot run the game: it has no WebAssembly (or it is switched off).');
    return;
  }

  // ---- showing a page ---------------------------------------------------------
  // The overlay page is 0xAARRGGBB words, that is B, G, R, A bytes. It goes to
  // the GPU as they are (an RGBA texture) and the shader swaps red and blue:
  // no copy and no conversion on the CPU. The goggles blend the overlay over
  // the video by its alpha; the page shows it over black, alpha ignored.
  const STRIDE = 1920;
  const FOOTPRINT = 8; // the filter's reach: panel pixels under one canvas pixel, each way (scales from 1/7)

  function makeScreen() {
    const attrs = { alpha: false, antialias: false, depth: false, stencil: false, premultipliedAlpha: false,
                    preserveDrawingBuffer: true };
    const only = params.get('display'); // webgl2, webgl or 2d: that way only (for measuring)
    if (only === '2d') return canvasScreen(canvas.getContext('2d', { alpha: false }));
    let gl = only === 'webgl' ? null : canvas.getContext('webgl2', attrs);
    const gl2 = !!gl;
    if (!gl && only !== 'webgl2') gl = canvas.getContext('webgl', attrs);
    if (gl) return glScreen(gl, gl2);
    return canvasScreen(canvas.getContext('2d', { alpha: false }));
  }

  function glScreen(gl, gl2) {
    page.display = gl2 ? 'webgl2' : 'webgl';
    const vs = gl2
      ? '#version 300 es\nin vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }'
      : 'attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }';
    // A texel, by its column and line: texelFetch (WebGL 2), or the texel's
    // centre with nearest sampling.
    const fetch = gl2
      ? 'vec4 px(float x, float y) { return texelFetch(t, ivec2(int(x), int(y)), 0); }\n'
      : 'vec4 px(float x, float y) { return texture2D(t, vec2(x + 0.5, y + 0.5) / size); }\n';
    const head = gl2
      ? '#version 300 es\nprecision highp float; uniform highp sampler2D t; uniform float h; uniform vec2 size;\n' +
        'uniform vec2 k; out vec4 o;\n'
      : 'precision highp float; uniform sampler2D t; uniform float h; uniform vec2 size; uniform vec2 k;\n';
    const out = gl2 ? 'o' : 'gl_FragColor';
    // One texel per pixel.
    const exactFs = head + fetch +
      'void main() { vec4 c = px(floor(gl_FragCoord.x), h - 1.0 - floor(gl_FragCoord.y));\n' +
      `  ${out} = vec4(c.b, c.g, c.r, 1.0); }`;
    // Each pixel the mean of the texels under it, each by the share of its
    // area that it covers (k: texels per pixel, each way).
    const filterFs = head + fetch +
      'void main() {\n' +
      '  vec2 a = vec2(floor(gl_FragCoord.x), h - 1.0 - floor(gl_FragCoord.y)) * k; vec2 b = a + k;\n' +
      '  vec3 sum = vec3(0.0);\n' +
      `  for (int j = 0; j < ${FOOTPRINT}; ++j) {\n` +
      '    float y = floor(a.y) + float(j); if (y >= b.y) break;\n' +
      '    float wy = min(b.y, y + 1.0) - max(a.y, y);\n' +
      `    for (int i = 0; i < ${FOOTPRINT}; ++i) {\n` +
      '      float x = floor(a.x) + float(i); if (x >= b.x) break;\n' +
      '      sum += px(x, y).bgr * ((min(b.x, x + 1.0) - max(a.x, x)) * wy);\n' +
      '    }\n' +
      '  }\n' +
      `  ${out} = vec4(sum / (k.x * k.y), 1.0); }`;
    function shader(type, text) {
      const s = gl.createShader(type);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
      return s;
    }
    function program(fs) {
      const prog = gl.createProgram();
      gl.attachShader(prog, shader(gl.VERTEX_SHADER, vs));
      gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, fs));
      gl.bindAttribLocation(prog, 0, 'p');
      gl.linkProgram(prog);
      if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(prog));
      gl.useProgram(prog);
      gl.uniform1i(gl.getUniformLocation(prog, 't'), 0);
      gl.uniform2f(gl.getUniformLocation(prog, 'size'), gl2 ? width : STRIDE, height);
      return { prog, h: gl.getUniformLocation(prog, 'h'), k: gl.getUniformLocation(prog, 'k') };
    }
    const exact = program(exactFs);
    const filter = program(filterFs);
    const buf = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buf);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    const tex = gl.createTexture();
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
    // WebGL 2 reads just the visible width out of the 1920-pixel lines; WebGL
    // 1 has no row length and takes whole lines.
    const texWidth = gl2 ? width : STRIDE;
    if (gl2) {
      gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, width, height);
      gl.pixelStorei(gl.UNPACK_ROW_LENGTH, STRIDE);
    } else {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, STRIDE, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    }
    let current = exact;
    return {
      resize(w, h, filtered) {
        if (canvas.width !== w) canvas.width = w;
        if (canvas.height !== h) canvas.height = h;
        current = filtered ? filter : exact;
        gl.useProgram(current.prog);
        gl.uniform1f(current.h, h);
        if (current.k) gl.uniform2f(current.k, width / w, height / h);
        gl.viewport(0, 0, w, h);
      },
      show(heap, ptr) {
        const bytes = new Uint8Array(heap.buffer, ptr, (height - 1) * STRIDE * 4 + texWidth * 4);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, texWidth, height, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
        gl.drawArrays(gl.TRIANGLES, 0, 3);
      },
    };
  }

  // Without WebGL: the swap on the CPU into an ImageData; below one device
  // pixel per panel pixel the browser's smoothing scales it down.
  function canvasScreen(ctx) {
    page.display = '2d';
    const full = document.createElement('canvas');
    full.width = width;
    full.height = height;
    const fullCtx = full.getContext('2d', { alpha: false });
    const image = fullCtx.createImageData(width, height);
    const out = new Uint32Array(image.data.buffer);
    let filtered = false;
    return {
      resize(w, h, f) {
        if (canvas.width !== w) canvas.width = w;
        if (canvas.height !== h) canvas.height = h;
        filtered = f;
      },
      show(heap, ptr) {
        const words = new Uint32Array(heap.buffer, ptr, height * STRIDE);
        for (let y = 0; y < height; ++y) {
          const row = y * STRIDE, to = y * width;
          for (let x = 0; x < width; ++x) {
            const p = words[row + x];
            out[to + x] = 0xFF000000 | (p & 0xFF00) | ((p >>> 16) & 0xFF) | ((p & 0xFF) << 16);
          }
        }
        if (!filtered) {
          ctx.putImageData(image, 0, 0);
          return;
        }
        fullCtx.putImageData(image, 0, 0);
        ctx.imageSmoothingEnabled = true;
        ctx.imageSmoothingQuality = 'high';
        ctx.drawImage(full, 0, 0, canvas.width, canvas.height);
      },
    };
  }

  // ---- the buzzer: a square wave through Web Audio ---------------------------------
  // Each change comes stamped with the game's clock; it is played that long
  // after the first one as it was made after it, a little late (LEAD_MS) so
  // that a change made on the sound thread's timeline is never in the past.
  const LEAD_MS = 40;
  const VOLUME = 0.06;

  // A square-wave voice on an audio context: play(atMs, hz) from then on,
  // into `out` (the context's output when none).
  function voice(ctx, leadMs, out) {
    const oscillator = ctx.createOscillator();
    oscillator.type = 'square';
    const level = ctx.createGain();
    level.gain.value = 0;
    oscillator.connect(level).connect(out || ctx.destination);
    oscillator.start();
    let offsetMs = null; // the context's time minus the game's, in ms
    return function play(atMs, hz) {
      const nowMs = ctx.currentTime * 1000;
      if (offsetMs === null || atMs + offsetMs < nowMs) offsetMs = nowMs + leadMs - atMs;
      const t = (atMs + offsetMs) / 1000;
      if (hz > 0) oscillator.frequency.setValueAtTime(hz, t);
      level.gain.setValueAtTime(hz > 0 ? VOLUME : 0, t);
    };
  }

  // Mute and volume, kept in the page's storage once the player changes them.
  function stored(key, fallback) {
    try {
      const v = window.localStorage.getItem(key);
      return v === null ? fallback : v;
    } catch (e) {
      return fallback;
    }
  }
  function store(key, value) {
    try {
      window.localStorage.setItem(key, String(value));
    } catch (e) {
      // refused storage: the setting lasts as long as the page
    }
  }
  let volume = Math.max(0, Math.min(100, Number(stored('brikfall.volume', '100')) || 0));
  let muted = stored('brikfall.muted', '0') === '1';
  const muteButton = document.getElementById('mute');
  const volumeSlider = document.getElementById('volume');

  let audio = null;
  let master = null;
  let play = null;
  let audioHeld = false; // suspended by the page's hold, resumed by its end
  function applyVolume() {
    muteButton.textContent = muted ? 'Sound off' : 'Sound on';
    muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
    volumeSlider.value = String(volume);
    if (master) master.gain.value = muted ? 0 : volume / 100;
  }
  applyVolume();
  muteButton.addEventListener('click', () => {
    startAudio();
    muted = !muted;
    store('brikfall.muted', muted ? '1' : '0');
    applyVolume();
  });
  volumeSlider.addEventListener('input', () => {
    volume = Number(volumeSlider.value);
    if (volume > 0 && muted) muted = false;
    store('brikfall.volume', volume);
    store('brikfall.muted', muted ? '1' : '0');
    applyVolume();
  });

  // The context is made on the player's first key, click or touch: a browser
  // lets a page sound only after one (made before, it would stay suspended).
  function startAudio() {
    if (audio) {
      if (audio.state === 'suspended' && !page.held) audio.resume();
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
      say('This browser has no Web Audio: the game plays without its sounds.');
      audio = { state: 'none' };
      return;
    }
    try {
      audio = new Context();
    } catch (e) {
      say('The browser gives the page no audio (' + e.message + '): the game plays without its sounds.');
      audio = { state: 'none' };
      return;
    }
    master = audio.createGain();
    master.connect(audio.destination);
    play = voice(audio, LEAD_MS, master);
    applyVolume();
    page.audio = audio.state;
    audio.onstatechange = () => { page.audio = audio.state; };
  }

  function onBuzzer(atMs, hz) {
    page.tones.push({ at: atMs, hz: hz });
    if (page.tones.length > 4000) page.tones.splice(0, 1000);
    if (play && audio.state === 'running') play(atMs, hz);
  }

  // What the voice makes of buzzer changes, rendered offline: the stretches
  // of sound, each with its start (ms from the first change), its length and
  // its frequency from the wave's rising zero crossings. For the tests.
  page.renderTones = async (changes) => {
    const rate = 48000;
    const first = changes[0].at;
    const span = changes[changes.length - 1].at - first;
    const ctx = new OfflineAudioContext(1, Math.ceil((span + 200) / 1000 * rate), rate);
    const p = voice(ctx, 0);
    for (const c of changes) p(c.at - first, c.hz);
    const x = (await ctx.startRendering()).getChannelData(0);
    const out = [];
    const gap = rate / 1000; // a millisecond of silence ends a stretch
    for (let i = 0; i < x.length;) {
      if (Math.abs(x[i]) < 1e-6) { ++i; continue; }
      let end = i, quiet = 0;
      while (end < x.length && quiet < gap) { quiet = Math.abs(x[end]) < 1e-6 ? quiet + 1 : 0; ++end; }
      end -= quiet;
      const rises = [];
      for (let k = i + 1; k < end; ++k)
        if (x[k - 1] < 0 && x[k] >= 0) rises.push(k - 1 + x[k - 1] / (x[k - 1] - x[k]));
      const hz = rises.length > 1 ? (rises.length - 1) * rate / (rises[rises.length - 1] - rises[0]) : 0;
      out.push({ at: i / rate * 1000, ms: (end - i) / rate * 1000, hz: hz });
      i = end;
    }
    return out;
  };

  // ---- the goggle keys -------------------------------------------------------------
  const KEYS = {
    ArrowLeft: 2, ArrowRight: 3, Space: 0, Enter: 0, NumpadEnter: 0, KeyF: 4,
    Backspace: 7, Escape: 7, KeyP: 6, Digit1: 1, Digit5: 5, Numpad1: 1, Numpad5: 5,
  };
  const KEY_LEFT = 2, KEY_RIGHT = 3;
  // Each key pulls the ADC line to its own level; with several held, the one
  // pressed last shows (as in the simulator).
  const KEY_MV = [800, 1600, 1000, 1200, 1400, 1800, 400, 600];
  // The game takes a key only when two polls in a row (40 ms apart) read it,
  // and a press is the move from no key to a key, so a key pressed and let
  // go between two polls (a quick tap, or a press made while the page's timer
  // stalled) would never be seen, nor a second tap right after a first. So
  // each level the line is to show (a key, or none) waits its turn and stays
  // on the line until two of the game's polls have read it: a tap is read as
  // a press and its release as a release, as the simulator holds a key until
  // two polls have read it. A released key that a newer press covers changes
  // nothing (the line shows only the top one anyway).
  const KEY_MIN_POLLS = 2;
  const LINE_QUEUE_MAX = 6;  // levels waiting: a burst of taps faster than the polls is cut
  let held = [];             // keys down, oldest first
  const lineQueue = [];      // the levels to show next, oldest first
  let heldKey = -1;          // the key on the line, -1 none
  let heldSince = -KEY_MIN_POLLS; // the game's poll count when it went there
  const down = new Set();    // keys physically down (keyboard or touch)
  let lastArrow = -1;        // the arrow pressed last among those down

  const top = () => (held.length ? held[held.length - 1] : -1);
  function lineTo(key) {
    const last = lineQueue.length ? lineQueue[lineQueue.length - 1] : heldKey;
    if (key !== last) lineQueue.push(key);
    while (lineQueue.length > LINE_QUEUE_MAX) lineQueue.splice(0, 2);
  }
  // The next level goes on the line once two polls have read the one there;
  // before every turn and at every key event (the page's one thread: the
  // game reads between two of them).
  function applyKeys() {
    const polls = module ? module._web_poll_count() : 0;
    if (lineQueue.length && polls - heldSince >= KEY_MIN_POLLS) {
      heldKey = lineQueue.shift();
      heldSince = polls;
    }
    if (module) module._web_key_level(heldKey >= 0 ? KEY_MV[heldKey] : 0);
  }
  function press(code) {
    if (code === KEY_LEFT || code === KEY_RIGHT) {
      lastArrow = code;
      keyboardPad = true;
    }
    down.add(code);
    held = held.filter((k) => k !== code);
    held.push(code);
    lineTo(top());
    applyKeys();
  }
  function release(code) {
    down.delete(code);
    if (lastArrow === code) lastArrow = down.has(KEY_LEFT) ? KEY_LEFT : down.has(KEY_RIGHT) ? KEY_RIGHT : -1;
    held = held.filter((k) => k !== code);
    lineTo(top());
    applyKeys();
  }
  function releaseAll() {
    held = [];
    down.clear();
    lastArrow = -1;
    lineTo(-1);
    applyKeys();
  }

  // The keyboard as a gamepad too: the line shows one key, so an arrow held
  // under a newer key (F or Space to fire) would stop the paddle. From the
  // first arrow on, the page relays the arrows through its controller bridge
  // as a gamepad's stick, at the goggle keys' own speed, while another key
  // covers them.
  // 2650 of 10000: past the game's dead zone of 200 it is 2500, a quarter of
  // full deflection, which is the keys' 640 px/s.
  const KEYBOARD_STICK = 2650;
  let keyboardPad = false;
  function keyboardStick() {
    if (lastArrow < 0 || heldKey === KEY_LEFT || heldKey === KEY_RIGHT) return 0;
    return lastArrow === KEY_LEFT ? -KEYBOARD_STICK : KEYBOARD_STICK;
  }

  // Page keys: full screen and mute.
  const PAGE_KEYS = {
    KeyZ: () => toggleFullscreen(),
    KeyM: () => muteButton.click(),
  };
  // Keys that would scroll the page or move the focus away from the game.
  const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', 'Tab']);
  const inForm = (e) => e.target && (e.target.tagName === 'INPUT' || e.target.tagName === 'A');

  window.addEventListener('keydown', (e) => {
    startAudio();
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const key = KEYS[e.code];
    if (key === undefined) {
      if (PAGE_KEYS[e.code] && !e.repeat) {
        e.preventDefault();
        PAGE_KEYS[e.code]();
      } else if (SCROLL_KEYS.has(e.code) && !(inForm(e) && e.code !== 'Tab') && helpPanel.hidden) {
        e.preventDefault();
      }
      return;
    }
    e.preventDefault();
    if (e.repeat) return;
    press(key);
  });
  window.addEventListener('keyup', (e) => {
    const key = KEYS[e.code];
    if (key === undefined) return;
    e.preventDefault();
    if (down.has(key)) release(key);
  });
  window.addEventListener('pointerdown', startAudio);
  window.addEventListener('touchstart', startAudio, { passive: true });

  // ---- touch controls ----------------------------------------------------------------
  // Shown on touch devices (or with ?touch=1, or from the first touch). Each
  // button is a key of the table above, one finger each, several at once.
  const touchDevice = params.get('touch') === '1' || navigator.maxTouchPoints > 0 || 'ontouchstart' in window;
  function showTouch() {
    if (!root.classList.contains('touch')) {
      root.classList.add('touch');
      fit();
    }
  }
  if (touchDevice) showTouch();
  window.addEventListener('touchstart', showTouch, { passive: true, once: true });
  for (const button of document.querySelectorAll('.pad')) {
    const code = KEYS[button.dataset.key];
    const fingers = new Set();
    const up = (e) => {
      if (!fingers.delete(e.pointerId)) return;
      if (fingers.size === 0) {
        button.classList.remove('down');
        if (down.has(code)) release(code);
      }
    };
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      startAudio();
      fingers.add(e.pointerId);
      if (fingers.size === 1) {
        button.classList.add('down');
        press(code);
      }
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  }
  // No page zoom or scroll from a touch on the game.
  document.addEventListener('touchmove', (e) => {
    if (e.cancelable && !helpPanel.contains(e.target)) e.preventDefault();
  }, { passive: false });

  // ---- the gamepad -------------------------------------------------------------------
  let padName = '';
  function readPad() {
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    let pad = null;
    for (const p of pads) if (p && p.connected) { pad = p; break; }
    const sp = module.stackSave();
    const mem = module.stackAlloc(21 * 4);
    const ints = new Int32Array(module.HEAPU8.buffer, mem, 21);
    ints.fill(0);
    if (pad) {
      for (let i = 0; i < 17 && i < pad.buttons.length; ++i) {
        const b = pad.buttons[i];
        ints[i] = Math.round(Math.min(1, b.pressed ? Math.max(b.value, 1) : b.value) * 10000);
      }
      for (let i = 0; i < 4 && i < pad.axes.length; ++i)
        ints[17 + i] = Math.round(Math.max(-1, Math.min(1, pad.axes[i])) * 10000);
    }
    // The keyboard's arrows steer through the stick when they are not on
    // the key line (see keyboardStick).
    const stick = keyboardStick();
    if (stick !== 0) ints[17] = stick;
    padName = pad ? pad.id : '';
    module._web_pad(pad || keyboardPad ? 1 : 0, mem, mem + 17 * 4);
    module.stackRestore(sp);
  }

  const LINK_STATES = { '-1': 'no link (socket error)', 0: 'no bridge', 1: 'idle', 2: 'active' };
  function showController() {
    const link = module._web_link();
    const state = Math.floor(link / 2), type = link - 2 * state;
    const game = LINK_STATES[state] + (state === 2 ? (type === 1 ? ', a gamepad' : ', an RC transmitter') : '');
    const as = rc ? 'an RC transmitter' : 'a gamepad';
    controllerLine.textContent = padName
      ? 'Controller: “' + padName + '” relayed as ' + as + ' (the game\'s link: ' + game + ').'
      : keyboardPad
        ? 'Controller: the keyboard, its arrows relayed as ' + as + '\'s stick too (the game\'s link: ' + game + ').'
        : 'Controller: none, the keyboard plays the goggle keys (the game\'s link: ' + game +
          '; press a button on a gamepad to connect it).';
  }

  // ---- the game's loop from the browser's timer --------------------------------------
  let shownPans = 0;
  let lastPad = 0;
  let lastLine = 0;
  let timer = 0;

  function showPage() {
    const t0 = performance.now();
    lastPtr = module._web_shown_page();
    screen.show(module.HEAPU8, lastPtr);
    const t1 = performance.now();
    page.shows.push(t1 - t0);
    if (page.shows.length > 2000) page.shows.splice(0, 1000);
    if (!page.firstFrameMs) {
      page.firstFrameMs = t1;
      loading.hidden = true;
    }
  }

  function tick() {
    timer = 0;
    if (page.held) return;
    const now = performance.now();
    if (now - lastPad >= 8) {
      readPad();
      lastPad = now;
    }
    applyKeys();
    const t0 = performance.now();
    const wait = module._web_tick();
    const t1 = performance.now();
    const pans = module._web_pan_count();
    if (pans !== shownPans) {
      shownPans = pans;
      page.turns.push(t1 - t0);
      if (page.turns.length > 2000) page.turns.splice(0, 1000);
      showPage();
    }
    const link = module._web_link();
    if (page.links.length || link === 4 || link === 5) {
      page.links.push(link);
      if (page.links.length > 4000) page.links.splice(0, 1000);
    }
    if (now - lastLine >= 250) {
      showController();
      lastLine = now;
    }
    if (wait < 0) {
      ended();
      return;
    }
    timer = setTimeout(tick, Math.max(1, wait));
  }

  // ---- a hidden or background page holds the game ------------------------------------
  // The game's clock is the page's time source (Module.pageClock): the
  // browser's clock less the time held. While held, no turn runs and the
  // clock stands, so nothing happens in the game (a ball is not lost while
  // nobody looks); on the way back it goes on from where it was. The keys
  // are let go (their key-up events go elsewhere meanwhile) and the sound
  // stands with the game.
  let holdFrom = null;
  let heldTotal = 0;
  const pageClock = () => (holdFrom !== null ? holdFrom : performance.now()) - heldTotal;
  const heldNote = document.getElementById('held');
  let hidden = document.visibilityState === 'hidden';
  let blurred = false;
  function updateHold() {
    const hold = hidden || blurred;
    if (hold === page.held || page.state !== 'running') return;
    page.held = hold;
    heldNote.hidden = !hold;
    if (hold) {
      holdFrom = performance.now();
      if (timer) clearTimeout(timer);
      timer = 0;
      releaseAll();
      if (audio && audio.state === 'running') {
        audioHeld = true;
        audio.suspend();
      }
    } else {
      heldTotal += performance.now() - holdFrom;
      holdFrom = null;
      if (audioHeld) {
        audioHeld = false;
        audio.resume();
      }
      if (!timer) timer = setTimeout(tick, 0);
    }
  }
  document.addEventListener('visibilitychange', () => {
    hidden = document.visibilityState === 'hidden';
    updateHold();
  });
  window.addEventListener('blur', () => {
    blurred = true;
    updateHold();
  });
  window.addEventListener('focus', () => {
    blurred = false;
    updateHold();
  });

  function ended() {
    page.state = 'ended';
    const exitLine = page.log.filter((l) => l.startsWith('nrxbrikfall: exit')).pop() || '';
    document.getElementById('exit-line').textContent = exitLine;
    document.getElementById('ended').hidden = false;
    document.getElementById('again').focus();
  }
  // A new page is a new process: fresh records, the best score from storage.
  document.getElementById('again').addEventListener('click', () => location.reload());

  // ---- full screen, the key table ------------------------------------------------------
  const app = document.getElementById('app');
  const fullscreenButton = document.getElementById('fullscreen');
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (app.requestFullscreen) app.requestFullscreen().catch((e) => say('No full screen: ' + e.message));
  }
  if (!document.fullscreenEnabled) fullscreenButton.hidden = true;
  fullscreenButton.addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', () => {
    fullscreenButton.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    fit();
  });
  const helpButton = document.getElementById('help-button');
  helpButton.addEventListener('click', () => {
    helpPanel.hidden = !helpPanel.hidden;
    helpButton.setAttribute('aria-expanded', helpPanel.hidden ? 'false' : 'true');
  });
  // The buttons keep no focus: Space and Enter are the game's, not theirs.
  for (const b of document.querySelectorAll('#tools button, .pad'))
    b.addEventListener('mouseup', () => b.blur());

  function printErr(text) {
    page.log.push(text);
    if (page.log.length > 2000) page.log.splice(0, 1000);
    console.log(text);
  }

  function start(m) {
    module = m;
    screen = makeScreen();
    fit();
    if (scene) {
      const sp = m.stackSave();
      const name = m.stackAlloc(64);
      m.stringToUTF8(scene, name, 64);
      const result = m._web_scene_show(name, panel);
      m.stackRestore(sp);
      if (result !== 0) return fail('No scene "' + scene + '" (' + result + ').');
      showPage();
      page.state = 'scene';
      // The benchmark's frames (web/bench_frames.h): the ms of each, paceMs
      // apart (0: back to back).
      page.benchFrames = (name2, frames, paceMs) => new Promise((resolve) => {
        const sp2 = m.stackSave();
        const p = m.stackAlloc(64);
        m.stringToUTF8(name2, p, 64);
        const ok = m._web_bench_begin(p) === 0;
        m.stackRestore(sp2);
        if (!ok) return resolve(null);
        const ms = [];
        const step = () => {
          ms.push(m._web_bench_frame());
          if (ms.length === frames) return resolve(ms);
          if (paceMs > 0) setTimeout(step, paceMs); else step();
        };
        step();
      });
      return;
    }
    const status = m._web_start(panel, rc ? 1 : 0);
    if (status !== 0) {
      const last = page.log.length ? page.log[page.log.length - 1] : '';
      return fail('The game did not start (exit status ' + status + '): ' + last);
    }
    if (m._web_storage_refused())
      say('This browser refuses the page its storage: the best score is kept only until the page is closed.');
    page.state = 'running';
    updateHold();
    tick();
  }

  // ---- offline: the service worker keeps the page's files ------------------------------
  if (!scene && 'serviceWorker' in navigator && (location.protocol === 'https:' || location.protocol === 'http:')) {
    const hadWorker = !!navigator.serviceWorker.controller;
    navigator.serviceWorker.register('sw.js').catch((e) => console.log('brikfall: no offline copy: ' + e.message));
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      if (hadWorker) say('A new build of the game is installed: reload the page to play it.');
    });
  }

  const script = document.createElement('script');
  script.src = scene ? 'brikfall-scenes.js' : 'brikfall.js';
  script.onerror = () => fail('The game could not be loaded (' + script.src + ' is missing).');
  script.onload = () => {
    const create = scene ? window.createBrikfallScenes : window.createBrikfall;
    create({ printErr: printErr, print: printErr, onBuzzer: onBuzzer, pageClock: pageClock })
      .then(start)
      .catch((e) => fail('The game could not be loaded: ' + e + (location.protocol === 'file:'
        ? ' A page opened from a file cannot load its WebAssembly: serve the folder (make web-serve).' : '')));
  };
  document.body.appendChild(script);
})();
