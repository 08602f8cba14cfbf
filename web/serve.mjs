// A static file server for the page (make web-serve), on 127.0.0.1 only.
//
//   node web/serve.mjs FOLDER [PORT]
//
// PORT 0 takes a free port; a port in use falls back to a free one. The
// address is printed once the server listens. GET and HEAD of files inside
// FOLDER, nothing else; the page needs no special headers (no threads, so no
// cross-origin isolation), so any static server would do as well.
import { createServer } from 'node:http';
import { constants as fsConstants, promises as fs } from 'node:fs';
import path from 'node:path';
import { pipeline } from 'node:stream';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
};

// Serves root on 127.0.0.1:port; resolves to the listening server.
export function startServer(root, port = 0, onRequest = null) {
  const base = path.resolve(root);
  const server = createServer(async (req, res) => {
    if (onRequest) onRequest(req);
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.resolve(base, '.' + name);
    if (file !== base && !file.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    // The file as found on disk: a link that leaves the folder serves
    // nothing. It is opened once (not through a link of its own) and
    // everything after comes from that descriptor, so a rebuild that deletes
    // or replaces it meanwhile, or a file that cannot be read, costs that one
    // request an error status, never the server.
    let handle;
    try {
      const real = await fs.realpath(file);
      const realBase = await fs.realpath(base);
      if (real !== realBase && !real.startsWith(realBase + path.sep)) {
        res.writeHead(403).end();
        return;
      }
      handle = await fs.open(real, fsConstants.O_RDONLY | fsConstants.O_NOFOLLOW | fsConstants.O_NONBLOCK);
      const st = await handle.stat();
      if (!st.isFile()) throw Object.assign(new Error('not a file'), { code: 'ENOENT' });
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Content-Length': st.size,
        'Cache-Control': 'no-cache',
      });
      if (req.method === 'HEAD') {
        res.end();
        await handle.close();
        return;
      }
      const stream = handle.createReadStream();
      handle = null; // the stream closes it
      // Past the headers an error can only cut the answer short; a client
      // that goes away closes the file too.
      pipeline(stream, res, () => {});
    } catch (e) {
      if (handle) await handle.close().catch(() => {});
      if (res.headersSent) {
        res.destroy();
        return;
      }
      const status = e.code === 'ENOENT' || e.code === 'ENOTDIR' || e.code === 'ELOOP' ? 404
        : e.code === 'EACCES' || e.code === 'EPERM' ? 403 : 500;
      res.writeHead(status, { 'Content-Type': 'text/plain' }).end(status === 404 ? 'not found\n' : 'cannot read\n');
    }
  });
  return new Promise((resolve, reject) => {
    const listen = (p, retry) => {
      server.once('error', (e) => {
        if (retry && e.code === 'EADDRINUSE') listen(0, false);
        else reject(e);
      });
      server.listen(p, '127.0.0.1', () => resolve(server));
    };
    listen(port, port !== 0);
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [root, portText = '8000'] = process.argv.slice(2);
  if (!root) {
    console.error('usage: node web/serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  try {
    const st = await fs.stat(path.join(root, 'index.html'));
    if (!st.isFile()) throw new Error();
  } catch {
    console.error(`serve: ${root} has no index.html (run make web first)`);
    process.exit(1);
  }
  const wanted = Number(portText);
  const server = await startServer(root, Number.isInteger(wanted) && wanted >= 0 && wanted < 65536 ? wanted : 8000);
  const { port } = server.address();
  if (wanted && port !== wanted) console.log(`port ${wanted} is in use; took ${port}`);
  console.log(`brikfall in the browser: http://127.0.0.1:${port}/  (Ctrl-C stops the server)`);
}
