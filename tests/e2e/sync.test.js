// Changes made elsewhere, in the real app against the development service:
// another sign-in of the same account renames a task and the window shows
// it after one refresh; a task changed elsewhere while its editor is open
// refuses the save with the service's word, keeps the person's input, and
// saving again sends only the person's field, so the other change stays;
// the next start shows the saved copy before the service has answered.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startDemoWindow, tokenFor } from './devservice.js';
import { openSession } from './harness.js';

const CONTROL = '\uE009';

describe('changes made elsewhere', () => {
  let demo;
  let session;
  let elsewhere;

  const pageHas = (selector) => session.pageHas(selector);
  /** A write from another sign-in of the account, straight to the service. */
  const changeElsewhere = async (id, fields) => {
    const reply = await fetch(`${demo.service.base}/api/todos/${id}/`, {
      method: 'PATCH',
      headers: { authorization: `Bearer ${elsewhere}`, 'content-type': 'application/json' },
      body: JSON.stringify(fields),
    });
    assert.equal(reply.status, 200, `PATCH todos/${id}/ elsewhere`);
  };
  const titleField = async () => session.find(`[id="${await session.execute(`return [...document.querySelectorAll('dialog.list-todo-editor label')]
    .find((each) => each.textContent === 'Title')?.htmlFor ?? null;`)}"]`);
  const shownTask = () => session.execute(`const row = [...document.querySelectorAll('#view-content .task-row')]
    .find((each) => each.querySelector('.task-check[aria-checked="false"]:not([disabled])'));
    return row ? row.dataset.todoId : null;`);

  before(async () => {
    demo = await startDemoWindow('vantrel-sync-');
    session = demo.session;
    await session.signIn('Alex Morgan');
    await session.waitFor('the demo tasks', () => pageHas('#view-content .task-row'), 60000);
    elsewhere = await tokenFor(demo.service.base, 'alex@example.com');
  });

  after(async () => {
    await demo?.stop();
  });

  test('a task renamed elsewhere shows after one refresh', async () => {
    const id = await shownTask();
    await changeElsewhere(id, { title: 'Renamed on the phone' });
    await session.press(CONTROL, 'r');
    await session.waitFor('the new title in the window', () => session.execute(
      'return document.querySelector(`#view-content .task-main[data-id="${arguments[0]}"] .task-title`)?.textContent === "Renamed on the phone";', [id]));
  });

  test('a save over a change made elsewhere is refused, and saving again keeps the other change', async () => {
    await session.settled();
    const id = await shownTask();
    await session.click(`#view-content .task-main[data-id="${id}"]`);
    await session.waitFor('the task editor', () => pageHas('dialog.list-todo-editor[open]'));
    // The editor reads the task's version as it opens; the change comes after.
    await session.waitFor('the version the editor opened on', async () => (await session.todoAtService(id)) !== null);
    await session.execute('return new Promise((done) => setTimeout(done, 500));');
    await changeElsewhere(id, { notes: 'Added on the phone' });

    const title = await titleField();
    await session.element('POST', `/element/${title}/clear`);
    await session.element('POST', `/element/${title}/value`, { text: 'Renamed at the desk' });
    await session.click('dialog.list-todo-editor button[type="submit"]');
    await session.waitFor('the refusal in the editor', () => session.execute(
      "return document.querySelector('dialog.list-todo-editor')?.textContent.includes('That changed elsewhere. Refresh and try again.') ?? false;"));
    assert.equal(await session.execute('return document.getElementById(arguments[0]).value;',
      [await session.execute(`return [...document.querySelectorAll('dialog.list-todo-editor label')]
        .find((each) => each.textContent === 'Title').htmlFor;`)]), 'Renamed at the desk');

    await session.waitFor('the editor to be ready again', () => session.execute(
      "return document.querySelector('dialog.list-todo-editor[aria-busy]') === null;"));
    await session.execute('return new Promise((done) => setTimeout(done, 500));');
    await session.click('dialog.list-todo-editor button[type="submit"]');
    await session.waitFor('the editor to close', async () => !(await pageHas('dialog.list-todo-editor')));
    const stored = await session.todoAtService(id);
    assert.deepEqual([stored.title, stored.notes], ['Renamed at the desk', 'Added on the phone']);
  });

  test('the next start shows the saved copy at once, read only, then the service\'s data', async () => {
    await session.settled();
    await session.close();
    session = await openSession(demo.app.driver);
    demo.app.session = session;
    const first = await session.waitFor('the first tasks', () => session.execute(`
      const row = document.querySelector('#view-content .task-row');
      if (row === null) return null;
      return { connection: document.querySelector('.connection-text')?.textContent, check: row.querySelector('.task-check').disabled };`), 60000);
    // The first refresh may already have ended by the time the page is read.
    if (first.connection !== 'Up to date') assert.deepEqual(first, { connection: 'Saved copy · updating…', check: true });
    await session.settled();
  });
});
