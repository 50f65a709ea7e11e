// Chromium through playwright-core, pointed at the served ui/ folder with the
// scripted native side installed before any page script runs.
import { chromium } from 'playwright-core';
import { serveUi } from './server.js';
import { installService } from './service.js';

const CHROMIUM = process.env.VANTREL_CHROMIUM ?? '/usr/bin/chromium';

/**
 * One browser and one server for a test file; `open` gives a fresh page.
 * @returns {Promise<{ base: string, open: (options?: OpenOptions) => Promise<import('playwright-core').Page>, close: () => Promise<void> }>}
 */
export async function startBrowser() {
  const server = await serveUi();
  // British English throughout, as the window's texts and date fields are.
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--lang=en-GB'],
    env: { ...process.env, LANGUAGE: 'en_GB' },
  });
  /** @type {import('playwright-core').BrowserContext[]} */
  const contexts = [];

  /**
   * @typedef {{
   *   seed?: any,                 // fields of the in-memory account (todos, categories, events, settings, ...)
   *   autoboot?: boolean,         // false sets __VANTREL_NO_AUTOBOOT__
   *   storage?: Record<string, string> | null, // localStorage at the first load
   *   viewport?: { width: number, height: number },
   *   colorScheme?: 'light' | 'dark',
   *   now?: string | Date,        // the page clock starts here (and keeps running)
   *   path?: string,
   *   html?: string,              // the document served at `path` instead of the file there
   *   deviceScaleFactor?: number,
   * }} OpenOptions
   */
  async function open(options = {}) {
    const context = await browser.newContext({
      viewport: options.viewport ?? { width: 1280, height: 860 },
      colorScheme: options.colorScheme ?? 'light',
      reducedMotion: 'reduce',
      locale: 'en-GB',
      deviceScaleFactor: options.deviceScaleFactor ?? 1,
    });
    contexts.push(context);
    const page = await context.newPage();
    if (options.now !== undefined) await page.clock.install({ time: new Date(options.now) });
    await page.addInitScript(installService, {
      seed: options.seed ?? {},
      autoboot: options.autoboot !== false,
      storage: options.storage ?? null,
    });
    const errors = /** @type {string[]} */ ([]);
    page.on('pageerror', (error) => errors.push(String(error)));
    Object.assign(page, { pageErrors: errors });
    const address = server.base + (options.path ?? '/index.html');
    const html = options.html;
    if (html !== undefined) await page.route(address, (route) => route.fulfill({ contentType: 'text/html', body: html }));
    await page.goto(address);
    return page;
  }

  return {
    base: server.base,
    open,
    close: async () => {
      for (const context of contexts) await context.close().catch(() => {});
      await browser.close();
      await server.close();
    },
  };
}

/** The in-page account: `db`, `calls`, `failures`, `routes`. */
export function service(page) {
  return {
    /** @param {(service: any, arg: any) => any} fn @param {any} [arg] */
    run: (fn, arg) => page.evaluate(({ source, arg }) => new Function('service', 'arg', `return (${source})(service, arg)`)(/** @type {any} */ (window).__SERVICE__, arg), { source: String(fn), arg }),
    db: () => page.evaluate(() => structuredClone(/** @type {any} */ (window).__SERVICE__.db)),
    requests: () => page.evaluate(() => /** @type {any} */ (window).__SERVICE__.calls
      .filter((call) => call.command === 'list_request')
      .map((call) => ({ method: call.args.method, path: call.args.path, body: call.args.body, ...('ifMatch' in call.args ? { ifMatch: call.args.ifMatch } : {}) }))),
  };
}
