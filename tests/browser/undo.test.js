// Undo in Chromium: each change that offers it, what the undo writes back,
// how it refuses when the service holds a later edit, Ctrl+Z and the offer's
// end after eight seconds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, service } from './support/browser.js';

const NOW = '2026-12-16T14:20:00';
const TODAY = '2026-12-16';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

const task = (id, fields = {}) => ({ id, title: `Task ${id}`, access: 'owner', completed: false, ...fields });

async function openFrame(seed, storage = { 'list.view': 'list' }) {
  const page = await browser.open({ now: NOW, seed, storage });
  await page.waitForFunction(() => document.querySelector('.connection-text')?.textContent === 'Up to date');
  return page;
}

const writes = async (page) => (await service(page).requests()).filter((request) => request.method !== 'GET');
const stored = async (page, id) => (await service(page).db()).todos.find((todo) => todo.id === id);
const noticeText = (page) => page.evaluate(() => document.querySelector('.toast')?.textContent ?? null);
const settled = (page) => page.waitForFunction(() => document.querySelector('[data-action="refresh"][aria-disabled="true"]') === null
  && document.querySelector('.connection-text')?.textContent === 'Up to date');

/** Drops task `id` on the day column of the day view at 10:00. */
async function dropAtTen(page, id) {
  await page.evaluate(async (id) => {
    const { MINUTE_HEIGHT: MINUTE } = await import('./grid.js');
    const zone = /** @type {HTMLElement} */ (document.querySelector('.day-column'));
    const data = new DataTransfer();
    data.setData('application/x-vantrel-todo', String(id));
    const top = zone.getBoundingClientRect().top;
    zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data, clientY: top + 600 * MINUTE }));
  }, id);
}

test('each change offers its undo, and the undo writes back what the change replaced', async () => {
  const cases = [
    {
      name: 'completing a task',
      seed: { todos: [task(1, { due_date: TODAY })] },
      change: (page) => page.click('[data-todo-id="1"] .task-check'),
      notice: 'Task completed·Undo',
      undoWrite: { method: 'PATCH', path: 'todos/1/', body: { completed: false } },
      after: { completed: false },
    },
    {
      name: 'reopening a task',
      seed: { todos: [task(1, { completed: true })] },
      change: (page) => page.click('[data-todo-id="1"] .task-check'),
      notice: 'Task reopened·Undo',
      undoWrite: { method: 'PATCH', path: 'todos/1/', body: { completed: true } },
      after: { completed: true },
    },
    {
      name: 'dragging a task to a time of another day',
      seed: { todos: [task(1, { due_date: '2026-12-18', due_time: '16:30' })] },
      storage: { 'list.view': 'day' },
      change: (page) => dropAtTen(page, 1),
      notice: 'Task moved·Undo',
      undoWrite: { method: 'PATCH', path: 'todos/1/', body: { due_date: '2026-12-18', due_time: '16:30' } },
      after: { due_date: '2026-12-18', due_time: '16:30' },
    },
    {
      name: 'moving a task to another group in its editor',
      seed: {
        todos: [task(1, { category: 1 })],
        categories: [{ id: 1, name: 'Home', access: 'owner' }, { id: 2, name: 'Work', access: 'owner' }],
      },
      change: async (page) => {
        await page.click('[data-todo-id="1"] .task-main');
        const editor = page.locator('dialog.list-dialog[open]');
        await editor.getByLabel('Group').selectOption('2');
        await editor.getByRole('button', { name: 'Save task' }).click();
      },
      notice: 'Task moved·Undo',
      undoWrite: { method: 'PATCH', path: 'todos/1/', body: { category: 1 } },
      after: { category: 1 },
    },
    {
      name: 'adding a task from the quick-add field',
      seed: { todos: [] },
      change: async (page) => {
        await page.click('.view-options summary');
        await page.fill('#quick-add-field', 'Call the plumber');
        await page.press('#quick-add-field', 'Enter');
      },
      notice: 'Task added·Undo',
      undoWrite: { method: 'DELETE', path: 'todos/1000/', body: null },
      after: undefined,
    },
  ];
  for (const { name, seed, storage, change, notice, undoWrite, after } of cases) {
    const page = await openFrame(seed, storage);
    await change(page);
    await page.waitForSelector('.toast.is-shown .undo-button:not([aria-disabled="true"])');
    assert.equal(await noticeText(page), notice, name);
    const before = (await writes(page)).length;
    await page.click('.undo-button');
    await page.waitForFunction(() => !document.querySelector('.toast.is-shown'));
    await settled(page);
    const sent = (await writes(page)).slice(before);
    assert.deepEqual(sent, [undoWrite], `${name}: one inverse write`);
    const id = Number(undoWrite.path.split('/')[1]);
    const record = await stored(page, id);
    if (after === undefined) assert.equal(record, undefined, `${name}: the task is gone`);
    else for (const [field, value] of Object.entries(after)) assert.equal(record[field], value, `${name}: ${field}`);
    assert.equal(await page.locator('.notice.is-error').count(), 0, name);
    await page.context().close();
  }
});

test('undo refuses when the service holds a later edit, and a later edit of an added task is confirmed first', async () => {
  const page = await openFrame({ todos: [task(1)] });
  await page.click('[data-todo-id="1"] .task-check');
  await page.waitForSelector('.toast.is-shown .undo-button:not([aria-disabled="true"])');
  await service(page).run((service) => {
    service.db.todos[0].title = 'Renamed elsewhere';
  });
  const before = (await writes(page)).length;
  await page.click('.undo-button');
  await page.waitForSelector('.notice.is-error');
  assert.equal(await page.locator('.notice.is-error span').textContent(), 'This task was changed since, so the change was not undone.');
  assert.deepEqual((await writes(page)).slice(before), [], 'nothing is overwritten');
  assert.equal((await stored(page, 1)).completed, true);
  await page.waitForFunction(() => document.querySelector('[data-todo-id="1"] .task-title')?.textContent === 'Renamed elsewhere');

  // A task deleted since: nothing to undo.
  await page.click('[data-todo-id="1"] .task-check');
  await page.waitForSelector('.toast.is-shown .undo-button:not([aria-disabled="true"])');
  await service(page).run((service) => {
    service.db.todos = [];
  });
  await page.click('.undo-button');
  await page.waitForFunction(() => document.querySelector('.notice.is-error span')?.textContent
    === 'This task is no longer there, so the change was not undone.');

  // An added task changed since is deleted only after the person agrees.
  for (const agree of [false, true]) {
    await page.click('.view-options summary');
    await page.fill('#quick-add-field', `Draft ${agree}`);
    await page.press('#quick-add-field', 'Enter');
    await page.waitForSelector('.toast.is-shown .undo-button:not([aria-disabled="true"])');
    const added = (await service(page).db()).todos.at(-1);
    await service(page).run((service, id) => {
      service.db.todos.find((todo) => todo.id === id).notes = 'Written elsewhere';
    }, added.id);
    // The question stands until answered, so the click ends only after it.
    const [question] = await Promise.all([page.waitForEvent('dialog'), page.click('.undo-button', { noWaitAfter: true }).catch(() => {})]);
    assert.equal(question.message(), `Delete “Draft ${agree}”? It was changed after it was added.`);
    await (agree ? question.accept() : question.dismiss());
    await page.waitForFunction(() => !document.querySelector('.new-task')?.hasAttribute('disabled'));
    await settled(page);
    assert.equal((await stored(page, added.id)) === undefined, agree, `deleted only when agreed (${agree})`);
  }
  await page.context().close();
});

test('the keyboard reaches Undo, Ctrl+Z undoes while the notice stands, and the offer ends after eight seconds', async () => {
  const page = await openFrame({ todos: [task(1), task(2)] });
  await page.click('[data-todo-id="1"] .task-check');
  await page.waitForSelector('.toast.is-shown .undo-button:not([aria-disabled="true"])');
  await page.focus('.undo-button');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.toast.is-shown'));
  await settled(page);
  assert.equal((await stored(page, 1)).completed, false);
  assert.equal(await page.evaluate(() => document.activeElement?.matches('.task-check[data-id="1"]')), true, 'the focus goes on from the task');

  await page.click('[data-todo-id="1"] .task-check');
  await page.waitForSelector('.toast.is-shown .undo-button:not([aria-disabled="true"])');
  await page.locator('body').press('Control+z');
  await page.waitForFunction(() => !document.querySelector('.toast.is-shown'));
  await settled(page);
  assert.equal((await stored(page, 1)).completed, false);

  // Typing keeps Ctrl+Z for the field.
  await page.click('[data-todo-id="2"] .task-check');
  await page.waitForSelector('.toast.is-shown .undo-button:not([aria-disabled="true"])');
  await page.click('.view-options summary');
  await page.press('#search-field', 'Control+z');
  assert.equal((await stored(page, 2)).completed, true);
  assert.equal(await page.locator('.toast.is-shown').count(), 1);

  await page.clock.runFor(8000);
  await page.waitForFunction(() => !document.querySelector('.toast.is-shown'));
  const before = (await writes(page)).length;
  await page.locator('body').press('Control+z');
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  assert.deepEqual((await writes(page)).slice(before), [], 'no undo once the notice is gone');
  assert.equal((await stored(page, 2)).completed, true);
  await page.context().close();
});
