// The two engines the layout suite draws the window in, behind one face:
// WebKitGTK (the engine the app ships with: its MiniBrowser under Xvfb,
// driven through WebKitWebDriver) and Chromium (through Playwright).
import { chromium } from 'playwright-core';
import { captureDisplay, openSession, startDisplay, startDriver } from '../../e2e/harness.js';

const MINIBROWSER = process.env.VANTREL_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const CHROMIUM = process.env.VANTREL_CHROMIUM ?? '/usr/bin/chromium';

/**
 * @typedef {{
 *   name: string,
 *   load: (url: string) => Promise<void>,
 *   run: (fn: Function, arg?: any) => Promise<any>,
 *   resize: (width: number, height: number) => Promise<void>,
 *   screenshot: (file: string) => Promise<void>,
 *   close: () => Promise<void>,
 * }} Engine
 */

/** @returns {Promise<Engine>} */
export async function startWebKit() {
  const display = await startDisplay();
  const driver = await startDriver({ display: display.display });
  // Full screen hides the browser's toolbar; with no window manager on the
  // display the window keeps the size it is given, so it is all page.
  const session = await openSession(driver, { binary: MINIBROWSER, args: ['--automation', '--full-screen'] });
  const size = { width: 0, height: 0 };
  return {
    name: 'webkit',
    async load(url) {
      await session.navigate(url);
    },
    run: (fn, arg = null) => session.run(fn, arg),
    async resize(width, height) {
      await session.resize(width, height);
      Object.assign(size, { width, height });
    },
    screenshot: (file) => captureDisplay(display.display, file, size.width, size.height),
    async close() {
      await session.close();
      await driver.stop();
      await display.stop();
    },
  };
}

/** @returns {Promise<Engine>} */
export async function startChromium() {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--lang=en-GB'],
    env: { ...process.env, LANGUAGE: 'en_GB' },
  });
  const context = await browser.newContext({ locale: 'en-GB', viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  return {
    name: 'chromium',
    async load(url) {
      await page.goto(url);
    },
    run: (fn, arg = null) => page.evaluate(/** @type {any} */ (fn), arg),
    async resize(width, height) {
      await page.setViewportSize({ width, height });
    },
    async screenshot(file) {
      await page.screenshot({ path: file });
    },
    async close() {
      await browser.close();
    },
  };
}
