// The PNG files of the tests, read into RGB: 8-bit truecolour with or
// without alpha, not interlaced (what libpng writes for docs/frames and what
// Chromium's screenshots are). Anything else is refused with a reason.
import { inflateSync } from 'node:zlib';

export function decodePng(bytes) {
  const SIGNATURE = '89504e470d0a1a0a';
  if (bytes.subarray(0, 8).toString('hex') !== SIGNATURE) throw new Error('not a PNG');
  let width = 0, height = 0, channels = 0;
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const len = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8], colour = body[9], interlace = body[12];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0)
        throw new Error(`unsupported PNG (depth ${depth}, colour type ${colour}, interlace ${interlace})`);
      channels = colour === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const line = width * channels;
  const rgb = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(line);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (line + 1)];
    const cur = Buffer.from(raw.subarray(y * (line + 1) + 1, (y + 1) * (line + 1)));
    for (let i = 0; i < line; ++i) {
      const a = i >= channels ? cur[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`bad PNG filter ${filter}`);
      cur[i] = (cur[i] + add) & 0xFF;
    }
    for (let x = 0; x < width; ++x) {
      rgb[(y * width + x) * 3] = cur[x * channels];
      rgb[(y * width + x) * 3 + 1] = cur[x * channels + 1];
      rgb[(y * width + x) * 3 + 2] = cur[x * channels + 2];
    }
    prev = cur;
  }
  return { width, height, rgb };
}

// How two pictures differ: the count of pixels and the first one.
export function comparePictures(got, want) {
  if (got.width !== want.width || got.height !== want.height)
    return { differ: -1, note: `${got.width}x${got.height}, expected ${want.width}x${want.height}` };
  let differ = 0, first = null;
  for (let i = 0; i < want.width * want.height; ++i) {
    const j = i * 3;
    if (got.rgb[j] !== want.rgb[j] || got.rgb[j + 1] !== want.rgb[j + 1] || got.rgb[j + 2] !== want.rgb[j + 2]) {
      if (!first) {
        const hex = (p, k) => [p.rgb[k], p.rgb[k + 1], p.rgb[k + 2]].map((v) => v.toString(16).padStart(2, '0')).join('');
        first = `(${i % want.width}, ${Math.floor(i / want.width)}) is #${hex(got, j)}, expected #${hex(want, j)}`;
      }
      ++differ;
    }
  }
  return { differ, note: first || '' };
}
