// Every dialog of the real app against the development service's demo data,
// at the window's start size and at its smallest, light and dark: each shows
// its fields and its primary action within reach. A screenshot of each lands
// in build/test-artefacts/e2e-dialogs/, and each dialog's size is reported.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { captureDisplay, ROOT } from './harness.js';
import { startDemoWindow } from './devservice.js';
import { dialogsOf } from '../layout/support/dialogs.js';
import { layoutProblems } from '../layout/support/report.js';
import { closeDialogs, perform } from '../layout/support/window.js';

const ARTEFACTS = join(ROOT, 'build/test-artefacts/e2e-dialogs');
const SIZES = [[1440, 900], [430, 640]];
// Every task the account has open, in the list view.
const ALL_TASKS = [{ click: '[data-action="all-tasks"]' }, { click: '[data-view="list"]' }];

describe('every dialog of the real app', () => {
  let demo;
  let app;
  let session;

  before(async () => {
    rmSync(ARTEFACTS, { recursive: true, force: true });
    mkdirSync(ARTEFACTS, { recursive: true });
    demo = await startDemoWindow('vantrel-dialog-layout-');
    ({ app, session } = demo);
    await session.signIn('Alex Morgan');
  });

  after(() => demo?.stop());

  for (const theme of ['light', 'dark']) {
    test(`${theme} theme`, async (t) => {
      assert.deepEqual(await session.invoke('set_setting', { key: 'uiTheme', value: theme }), { ok: null });
      await session.execute('window.__beforeReload = true; location.reload();');
      await session.waitFor('the window to load again', () => session.execute('return window.__beforeReload === undefined;'));
      await session.settled();
      await session.run(perform, ALL_TASKS);
      // An open task and a group of the signed-in account's own: a task the
      // account may change and that names no other owner.
      const { taskId, groupId } = await session.execute(`return {
        taskId: [...document.querySelectorAll('.task-row[draggable="true"]')]
          .find((row) => row.querySelector('.task-check[aria-checked="false"]') && !row.querySelector('.meta-item.sharing .icon-person'))
          ?.getAttribute('data-todo-id') ?? null,
        groupId: document.querySelector('.group-tree .group-link')?.getAttribute('data-id') ?? null,
      };`);
      assert.ok(taskId !== null && groupId !== null, 'the demo account has a task and a group of its own');
      for (const [width, height] of SIZES) {
        await session.resize(width, height);
        for (const dialog of dialogsOf(taskId, groupId)) {
          await t.test(`${dialog.name} at ${width}x${height}`, async () => {
            try {
              await session.run(perform, ALL_TASKS);
              assert.equal(await session.run(perform, dialog.steps), dialog.heading);
              await captureDisplay(app.display.display, join(ARTEFACTS, `${theme}-${width}x${height}-${dialog.name}.png`), width, height);
              const box = await session.execute(`const box = [...document.querySelectorAll('dialog[open]')].pop().getBoundingClientRect();
                return [Math.round(box.width), Math.round(box.height)];`);
              t.diagnostic(`${dialog.name} at ${width}x${height}, ${theme}: ${box[0]}×${box[1]}`);
              assert.deepEqual(await session.run(layoutProblems), []);
            } finally {
              await session.run(closeDialogs);
            }
          });
        }
      }
    });
  }
});
