// The window's layout in the engine the app ships with (WebKitGTK) and in
// Chromium, side by side on the same page: every view and every dialog at
// three window sizes, light and dark. Each must show all of its controls
// within reach, and nothing may push the window wider than it is. A
// screenshot of each lands in build/test-artefacts/layout/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { serveUi } from '../browser/support/server.js';
import { installService } from '../browser/support/service.js';
import { extendService } from '../browser/support/dialog-service.js';
import { ROOT } from '../e2e/harness.js';
import { EDITED_TASK, GROUP, layoutAccount } from './support/account.js';
import { dialogsOf } from './support/dialogs.js';
import { startChromium, startWebKit } from './support/engines.js';
import { layoutProblems } from './support/report.js';
import { closeDialogs, perform } from './support/window.js';

const ARTEFACTS = join(ROOT, 'build/test-artefacts/layout');
const SIZES = [[1440, 900], [800, 900], [430, 640]];
const THEMES = ['light', 'dark'];
const VIEWS = ['list', 'week', 'day', 'timeline', 'focus'];

const click = (/** @type {string} */ selector) => ({ click: selector });
const DIALOGS = dialogsOf(EDITED_TASK, GROUP);

/** @type {{ theme: string }} */
const current = { theme: 'light' };
/** @type {Awaited<ReturnType<typeof serveUi>>} */
let server;
before(async () => {
  mkdirSync(ARTEFACTS, { recursive: true });
  const { seed, extra } = layoutAccount();
  server = await serveUi({
    prelude: () => `(${installService})(${JSON.stringify({
      seed: { ...seed, settings: { uiTheme: current.theme, 'ui.list.notifications': false } },
      autoboot: true,
      storage: null,
    })});\n(${extendService})(${JSON.stringify(extra)});\n`,
  });
});
after(() => server?.close());

for (const [engineName, start] of /** @type {const} */ ([['webkit', startWebKit], ['chromium', startChromium]])) {
  describe(`the window in ${engineName}`, () => {
    /** @type {import('./support/engines.js').Engine} */
    let engine;
    before(async () => {
      engine = await start();
    });
    after(() => engine?.close());

    /**
     * Checks what the window shows now and keeps a screenshot of it.
     * @param {string} what
     */
    async function check(what) {
      await engine.screenshot(join(ARTEFACTS, `${engine.name}-${what}.png`));
      assert.deepEqual(await engine.run(layoutProblems), [], what);
    }

    for (const theme of THEMES) {
      test(`${theme} theme`, async (t) => {
        current.theme = theme;
        await engine.resize(...SIZES[0]);
        await engine.load(`${server.base}/index.html`);
        await engine.run(perform, [click('[data-view="list"]')]);
        for (const [width, height] of SIZES) {
          await engine.resize(width, height);
          const size = `${width}x${height}`;
          for (const view of VIEWS) {
            await t.test(`${view} view at ${size}`, async () => {
              await engine.run(perform, [click('[data-action="all-tasks"]'), click(`[data-view="${view}"]`)]);
              await check(`${theme}-${size}-${view}`);
            });
          }
          await engine.run(perform, [click('[data-view="list"]')]);
          for (const dialog of DIALOGS) {
            await t.test(`${dialog.name} at ${size}`, async () => {
              try {
                assert.equal(await engine.run(perform, dialog.steps), dialog.heading);
                await check(`${theme}-${size}-${dialog.name}`);
              } finally {
                await engine.run(closeDialogs);
              }
            });
          }
        }
      });
    }
  });
}
