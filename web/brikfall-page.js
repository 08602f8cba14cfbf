// The page around nrxbrikfall's WebAssembly: it shows the overlay page the
// game pans to, turns the keyboard into the goggle keys and the Gamepad API
// into the in-page controller bridge, plays the buzzer with Web Audio, and
// runs the game's loop from the browser's timer (web/web_app.cpp).
//
// Query: panel=1080 (the 1920x1080 goggles; default 720), rc=1 (the gamepad
// plays as an RC transmitter), scale=N (N page pixels per CSS pixel instead of
// fitting the window), scene=NAME (one golden scene, for the tests).
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const panel = params.get('panel') === '1080' ? 1080 : 720;
  const rc = params.get('rc') === '1';
  const scene = params.get('scene');
  const fixedScale = Number(params.get('scale')) > 0 ? Number(params.get('scale')) : 0;

  const canvas = document.getElementById('screen');
  const statusLine = document.getElementById('status');
  const controllerLine = document.getElementById('controller');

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
  };
  window.brikfallPage = page;
  // The game's own view, for the tests.
  page.gameState = () => (module ? module._web_game_state() : -1);
  page.paused = () => (module ? module._web_game_paused() : -1);
  page.best = () => (module ? module._web_best() : -1);
  page.ballX = () => (module ? module._web_ball_x() : -1);

  function say(text, fatal) {
    statusLine.textContent = text;
    statusLine.className = fatal ? 'fatal' : '';
  }

  function fail(text) {
    page.state = 'failed';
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

  // ---- the canvas: the page's shape kept, crisp pixels -------------------------
  const width = panel === 1080 ? 1920 : 1280;
  const height = panel;
  canvas.width = width;
  canvas.height = height;
  function fit() {
    let scale = fixedScale;
    if (!scale) scale = Math.min((window.innerWidth - 16) / width, (window.innerHeight - 16) / height);
    canvas.style.width = Math.max(1, Math.floor(width * scale)) + 'px';
    canvas.style.height = Math.max(1, Math.floor(height * scale)) + 'px';
  }
  fit();
  window.addEventListener('resize', fit);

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
    // One texel per pixel: texelFetch (WebGL 2), or the texel's centre.
    const fs = gl2
      ? '#version 300 es\nprecision highp float; uniform highp sampler2D t; uniform float h; out vec4 o;\n' +
        'void main() { vec4 c = texelFetch(t, ivec2(int(gl_FragCoord.x), int(h - gl_FragCoord.y)), 0);\n' +
        '  o = vec4(c.b, c.g, c.r, 1.0); }'
      : 'precision highp float; uniform sampler2D t; uniform float h; uniform vec2 size;\n' +
        'void main() { vec4 c = texture2D(t, vec2(gl_FragCoord.x, h - gl_FragCoord.y) / size);\n' +
        '  gl_FragColor = vec4(c.b, c.g, c.r, 1.0); }';
    function shader(type, text) {
      const s = gl.createShader(type);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
      return s;
    }
    const prog = gl.createProgram();
    gl.attachShader(prog, shader(gl.VERTEX_SHADER, vs));
    gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, fs));
    gl.bindAttribLocation(prog, 0, 'p');
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(prog));
    gl.useProgram(prog);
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
    gl.uniform1i(gl.getUniformLocation(prog, 't'), 0);
    gl.uniform1f(gl.getUniformLocation(prog, 'h'), height);
    // WebGL 2 reads just the visible width out of the 1920-pixel lines; WebGL
    // 1 has no row length and takes whole lines.
    const texWidth = gl2 ? width : STRIDE;
    if (gl2) {
      gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, width, height);
      gl.pixelStorei(gl.UNPACK_ROW_LENGTH, STRIDE);
    } else {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, STRIDE, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      gl.uniform2f(gl.getUniformLocation(prog, 'size'), STRIDE, height);
    }
    gl.viewport(0, 0, width, height);
    return function show(heap, ptr) {
      const bytes = new Uint8Array(heap.buffer, ptr, (height - 1) * STRIDE * 4 + texWidth * 4);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, texWidth, height, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    };
  }

  // Without WebGL: the swap on the CPU into an ImageData.
  function canvasScreen(ctx) {
    page.display = '2d';
    const image = ctx.createImageData(width, height);
    const out = new Uint32Array(image.data.buffer);
    return function show(heap, ptr) {
      const words = new Uint32Array(heap.buffer, ptr, height * STRIDE);
      for (let y = 0; y < height; ++y) {
        const row = y * STRIDE, to = y * width;
        for (let x = 0; x < width; ++x) {
          const p = words[row + x];
          out[to + x] = 0xFF000000 | (p & 0xFF00) | ((p >>> 16) & 0xFF) | ((p & 0xFF) << 16);
        }
      }
      ctx.putImageData(image, 0, 0);
    };
  }

  // ---- the buzzer: a square wave through Web Audio ---------------------------------
  // Each change comes stamped with the game's clock; it is played that long
  // after the first one as it was made after it, a little late (LEAD_MS) so
  // that a change made on the sound thread's timeline is never in the past.
  const LEAD_MS = 40;
  const VOLUME = 0.06;

  // A square-wave voice on an audio context: play(atMs, hz) from then on.
  function voice(ctx, leadMs) {
    const oscillator = ctx.createOscillator();
    oscillator.type = 'square';
    const level = ctx.createGain();
    level.gain.value = 0;
    oscillator.connect(level).connect(ctx.destination);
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

  let audio = null;
  let play = null;
  function startAudio() {
    if (audio) {
      if (audio.state === 'suspended') audio.resume();
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    audio = new Context();
    play = voice(audio, LEAD_MS);
    page.audio = audio.state;
    audio.onstatechange = () => { page.audio = audio.state; };
  }

  function onBuzzer(atMs, hz) {
    page.tones.push({ at: atMs, hz: hz });
    if (page.tones.length > 4000) page.tones.splice(0, 1000);
    if (audio && audio.state === 'running') play(atMs, hz);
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
  // Each key pulls the ADC line to its own level; with several held, the one
  // pressed last shows (as in the simulator).
  const KEY_MV = [800, 1600, 1000, 1200, 1400, 1800, 400, 600];
  let held = [];
  let module = null;

  function keyLevel() {
    if (module) module._web_key_level(held.length ? KEY_MV[held[held.length - 1]] : 0);
  }
  window.addEventListener('keydown', (e) => {
    startAudio();
    const key = KEYS[e.code];
    if (key === undefined || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    if (e.repeat) return;
    held = held.filter((k) => k !== key);
    held.push(key);
    keyLevel();
  });
  window.addEventListener('keyup', (e) => {
    const key = KEYS[e.code];
    if (key === undefined) return;
    e.preventDefault();
    held = held.filter((k) => k !== key);
    keyLevel();
  });
  window.addEventListener('blur', () => { held = []; keyLevel(); });
  window.addEventListener('pointerdown', startAudio);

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
    padName = pad ? pad.id : '';
    module._web_pad(pad ? 1 : 0, mem, mem + 17 * 4);
    module.stackRestore(sp);
  }

  const LINK_STATES = { '-1': 'no link (socket error)', 0: 'no bridge', 1: 'idle', 2: 'active' };
  function showController() {
    const link = module._web_link();
    const state = Math.floor(link / 2), type = link - 2 * state;
    const game = LINK_STATES[state] + (state === 2 ? (type === 1 ? ', a gamepad' : ', an RC transmitter') : '');
    controllerLine.textContent = padName
      ? 'Controller: “' + padName + '” relayed as ' + (rc ? 'an RC transmitter' : 'a gamepad') +
        ' (the game\'s link: ' + game + ').'
      : 'Controller: none, the keyboard plays the goggle keys (the game\'s link: ' + game +
        '; press a button on a gamepad to connect it).';
  }

  // ---- the game's loop from the browser's timer --------------------------------------
  let show = null;
  let shownPans = 0;
  let lastPad = 0;
  let lastLine = 0;

  function showPage() {
    const t0 = performance.now();
    show(module.HEAPU8, module._web_shown_page());
    const t1 = performance.now();
    page.shows.push(t1 - t0);
    if (page.shows.length > 2000) page.shows.splice(0, 1000);
    if (!page.firstFrameMs) page.firstFrameMs = t1;
  }

  function tick() {
    const now = performance.now();
    if (now - lastPad >= 8) {
      readPad();
      lastPad = now;
    }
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
    if (now - lastLine >= 250) {
      showController();
      lastLine = now;
    }
    if (wait < 0) {
      ended();
      return;
    }
    setTimeout(tick, Math.max(1, wait));
  }

  function ended() {
    page.state = 'ended';
    const exitLine = page.log.filter((l) => l.startsWith('nrxbrikfall: exit')).pop() || '';
    document.getElementById('exit-line').textContent = exitLine;
    document.getElementById('ended').hidden = false;
    document.getElementById('again').focus();
  }
  // A new page is a new process: fresh records, the best score from storage.
  document.getElementById('again').addEventListener('click', () => location.reload());

  function printErr(text) {
    page.log.push(text);
    if (page.log.length > 2000) page.log.splice(0, 1000);
    console.log(text);
  }

  function start(m) {
    module = m;
    show = makeScreen();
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
    startAudio();
    tick();
  }

  const script = document.createElement('script');
  script.src = scene ? 'brikfall-scenes.js' : 'brikfall.js';
  script.onerror = () => fail('The game could not be loaded (' + script.src + ' is missing).');
  script.onload = () => {
    const create = scene ? window.createBrikfallScenes : window.createBrikfall;
    create({ printErr: printErr, print: printErr, onBuzzer: onBuzzer })
      .then(start)
      .catch((e) => fail('The game could not be loaded: ' + e + (location.protocol === 'file:'
        ? ' A page opened from a file cannot load its WebAssembly: serve the folder (make web-serve).' : '')));
  };
  document.body.appendChild(script);
})();
