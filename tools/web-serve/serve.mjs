// serve: a static web server for a folder, on the loopback address only.
//
//   node tools/web-serve/serve.mjs FOLDER [PORT]     PORT defaults to 8000; 0 picks a free one
//
// Prints the URL once it listens, then serves until it is ended. The files
// are served by Debian's serve-static (node-serve-static): GET and HEAD only
// (405 otherwise), a malformed path is a 400 and the server goes on, folders
// redirect to their slash, ranges, ETag and Last-Modified. What it leaves to
// its caller is written here: the precompressed forms the site build makes
// (FILE.br, FILE.gz), chosen by Accept-Encoding (FILE.br asked for by its
// own name is sent as the Brotli file it is), and the headers that keep each
// page to itself.
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, extname, join, resolve } from 'node:path';

// Debian's Node.js finds Debian's modules by itself; another Node.js is told
// where they are with NODE_PATH=/usr/share/nodejs.
const require = createRequire(import.meta.url);
const serveStatic = require('serve-static');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.ico': 'image/x-icon',
  '.png': 'image/png',
  '.br': 'application/x-brotli',
  '.gz': 'application/gzip',
};

// The content security policy of a page: the one the index.html of its
// folder states in its <meta> (so that any static host keeps it), or where
// that states none, only the site's own scripts, WebAssembly, pictures and
// styles; and the page is never framed by another (which a <meta> cannot
// say). A page's policy is read once (only folders with a page are kept, so
// requests for made-up folders keep nothing).
function Policies() {
  const strict = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; img-src 'self'; " +
                 "style-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
  const known = new Map();
  return (folder) => {
    if (known.has(folder)) return known.get(folder);
    let page;
    try {
      page = readFileSync(join(folder, 'index.html'), 'utf8');
    } catch {
      return strict;  // no page of its own
    }
    const stated = /<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)"/i.exec(page);
    known.set(folder, stated ? `${stated[1]}; frame-ancestors 'none'` : strict);
    return known.get(folder);
  };
}

// The encodings a request takes, best first, of those the site has files for.
function Encodings(request) {
  const accepted = String(request.headers['accept-encoding'] ?? '');
  // Coding names are compared without regard to case (RFC 9110, 8.4.1).
  const takes = (name) => new RegExp(`(^|[\\s,])${name}(?![\\w-])(?!\\s*;\\s*q=0(\\.0*)?\\s*(,|$))`, 'i').test(accepted);
  return [['br', '.br'], ['gzip', '.gz']].filter(([name]) => takes(name));
}

// Serves FOLDER's files; resolves to the server and its URL once listening.
export function serve(folder, port = 8000) {
  const root = resolve(folder);
  if (!existsSync(root) || !statSync(root).isDirectory()) {
    return Promise.reject(new Error(`${folder} is not a folder`));
  }
  const policyOf = Policies();
  const chosen = new WeakMap();  // response -> the encoding picked for it
  const files = serveStatic(root, {
    index: ['index.html'],
    redirect: true,
    fallthrough: false,
    dotfiles: 'deny',
    cacheControl: false,
    setHeaders(response, path) {
      const encoding = chosen.get(response);
      const original = encoding ? path.slice(0, -3) : path;
      response.setHeader('Content-Type', types[extname(original)] ?? 'application/octet-stream');
      if (encoding) response.setHeader('Content-Encoding', encoding);
    },
  });
  const server = createServer((request, response) => {
    let policy = policyOf(root);
    response.setHeader('X-Content-Type-Options', 'nosniff');
    // Kept, but checked with the server each time (ETag, Last-Modified).
    response.setHeader('Cache-Control', 'no-cache');
    response.setHeader('Vary', 'Accept-Encoding');
    if (request.method === 'GET' || request.method === 'HEAD') {
      let path;
      try {
        path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
      } catch {
        path = null;  // malformed: serve-static answers 400
      }
      if (path !== null && !path.includes('\0')) {
        const file = resolve(root, '.' + (path.endsWith('/') ? path + 'index.html' : path));
        const inside = file.startsWith(root + '/');
        if (inside) policy = policyOf(dirname(file));
        for (const [encoding, suffix] of inside ? Encodings(request) : []) {
          if (existsSync(file + suffix) && statSync(file + suffix).isFile()) {
            const query = request.url.indexOf('?');
            const bare = query < 0 ? request.url : request.url.slice(0, query);
            request.url = (path.endsWith('/') ? bare + 'index.html' : bare) + suffix;
            chosen.set(response, encoding);
            break;
          }
        }
      }
    }
    response.setHeader('Content-Security-Policy', policy);
    files(request, response, (error) => {
      const status = error?.status ?? error?.statusCode ?? 500;
      if (status === 405) response.setHeader('Allow', 'GET, HEAD');
      response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end(request.method === 'HEAD' ? undefined : `${status}\n`);
    });
  });
  return new Promise((resolved, rejected) => {
    server.once('error', rejected);
    server.listen(port, '127.0.0.1', () => {
      resolved({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [folder, port] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  try {
    const { url } = await serve(folder, port === undefined ? 8000 : Number(port));
    console.log(`Serving ${folder} at ${url} (Ctrl+C ends it)`);
  } catch (error) {
    console.error(`serve: ${error.message}`);
    process.exit(1);
  }
}
