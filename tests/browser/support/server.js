// Serves the ui/ folder on 127.0.0.1 at a free port, as the app's own scheme
// would, with the content types the web engine needs for modules.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI = fileURLToPath(new URL('../../../ui/', import.meta.url));
// The app packs Roboto from here into its asset table under fonts/roboto/.
const ROBOTO = '/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/';
const PRELUDE = '/__prelude.js';

const TYPES = /** @type {Record<string, string>} */ ({
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.json': 'application/json',
});

/**
 * Serves `root`, and Roboto under fonts/roboto/ as the app does. With a
 * `prelude`, the document loads the script it gives before any of its own,
 * for engines that cannot add a script to a page from outside.
 * @param {{ root?: string, prelude?: () => string }} [options]
 * @returns {Promise<{ base: string, close: () => Promise<void> }>}
 */
export async function serveUi({ root = UI, prelude } = {}) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://127.0.0.1').pathname);
    if (prelude && path === PRELUDE) {
      response.writeHead(200, { 'content-type': TYPES['.js'], 'cache-control': 'no-store' });
      response.end(prelude());
      return;
    }
    const [folder, rest] = path.startsWith('/fonts/roboto/') ? [ROBOTO, path.slice('/fonts/roboto/'.length)] : [root, path];
    const file = normalize(join(folder, rest === '/' ? 'index.html' : rest));
    if (!file.startsWith(folder.endsWith(sep) ? folder : folder + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      let body = await readFile(file);
      if (prelude && extname(file) === '.html') {
        body = Buffer.from(body.toString('utf8').replace('<head>', `<head>\n  <script src=".${PRELUDE}"></script>`));
      }
      response.writeHead(200, {
        'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
        'cache-control': 'no-store',
      });
      response.end(body);
    } catch {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  const address = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    base: `http://127.0.0.1:${address.port}`,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve(undefined));
    }),
  };
}
