// A static file server for the built page, on the loopback interface only.
//   node web/server.mjs DIR [PORT]   (PORT 0 or none: a free port)
// Prints "serving DIR at http://127.0.0.1:PORT/" once it listens.
import { createServer } from 'node:http';
import { readFile, realpath, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

// Whether `file` lies in the folder `root` (both resolved: no links, no dots).
const inside = (root, file) => file === root || file.startsWith(root.endsWith(sep) ? root : root + sep);

export async function serve(dir, port = 0) {
  // The folder as it really is, so that a link anywhere in a requested path is followed to
  // where it ends before that end is checked.
  const root = await realpath(resolve(dir));
  const server = createServer(async (req, res) => {
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    const asked = normalize(join(root, path));
    // Only regular files inside the page's folder, wherever their links lead, and only reads.
    if (!inside(root, asked) || (req.method !== 'GET' && req.method !== 'HEAD')) {
      res.writeHead(404).end();
      return;
    }
    try {
      const file = await realpath(asked);
      if (!inside(root, file) || !(await stat(file)).isFile()) throw new Error('outside the folder');
      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-cache',
        'X-Content-Type-Options': 'nosniff',
      });
      res.end(req.method === 'HEAD' ? undefined : body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => ok(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node server.mjs DIR [PORT]');
    process.exit(2);
  }
  try {
    const server = await serve(dir, Number(port ?? 0));
    console.log(`serving ${dir} at http://127.0.0.1:${server.address().port}/`);
  } catch (err) {
    console.error(`cannot listen on 127.0.0.1:${port ?? 0}: ${err.message} (port 0 takes any free port)`);
    process.exit(1);
  }
}
