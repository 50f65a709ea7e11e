// The window keeps a person's place while it brings itself up to date: the
// focus stays on the task it was on, an open menu stays open, and a save
// says only what it did. Keys are real key presses, sent to whatever holds
// the focus, each change read back from the service.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startDemoWindow } from './devservice.js';

const SPACE = '\uE00D';
const CONTROL = '\uE009';

describe('the window keeps the person\'s place across its updates', () => {
  let demo;
  let session;

  const pageHas = (selector) => session.pageHas(selector);
  const shownView = () => session.shownView();
  const chooseView = async (view) => {
    await session.click(`.view-tab[data-view="${view}"]`);
    await session.waitFor(`the ${view} view`, async () => (await shownView()) === view);
    await session.settled();
  };
  const request = async (method, path, body) => {
    const reply = await session.invoke('list_request', { method, path, body });
    assert.ok(reply.ok?.status >= 200 && reply.ok.status < 300, `${method} ${path}: ${JSON.stringify(reply)}`);
    return reply.ok.body;
  };
  const press = (...keys) => session.press(...keys);
  // The focused element as its kind (tag and first class) and its task.
  const focused = () => session.execute(`const element = document.activeElement;
    if (element === null || element === document.body) return { kind: 'body', id: null };
    const kind = element.tagName.toLowerCase() + (element.classList.length ? '.' + element.classList[0] : '');
    return { kind, id: element.dataset.id ?? null };`);
  const focusOn = async (selector) => {
    await session.execute('document.querySelector(arguments[0]).focus({ preventScroll: false });', [selector]);
    await session.waitFor(`the focus on ${selector}`, () => session.execute('return document.activeElement === document.querySelector(arguments[0]);', [selector]));
  };
  const toastText = () => session.execute("return document.querySelector('.toast')?.textContent ?? ''");

  before(async () => {
    demo = await startDemoWindow('vantrel-keeps-place-');
    session = demo.session;
    await session.signIn('Alex Morgan');
    await session.waitFor('the demo tasks', () => pageHas('#view-content .task-row'), 60000);
  });

  after(async () => {
    await demo?.stop();
  });

  test('ticking a task with Space keeps the focus on its check box through the save and the refresh', async () => {
    await chooseView('list');
    const id = await session.execute(`const box = document.querySelector(
      '#view-content .task-check[aria-checked="false"]:not([disabled]):not([aria-disabled="true"])');
      return box ? box.dataset.id : null;`);
    assert.ok(id, 'an open task that may be completed');
    const box = `#view-content .task-check[data-id="${id}"]`;
    await focusOn(box);
    await press(SPACE);
    await session.waitFor('the task to show completed', () => pageHas(`${box}[aria-checked="true"]`));
    await session.waitFor('the notice of the tick', async () => (await toastText()).startsWith('Task completed'));
    await session.settled();
    await session.painted();
    assert.equal((await request('GET', `todos/${id}/`)).completed, true);
    assert.deepEqual(await focused(), { kind: 'button.task-check', id });
  });

  test('saving a new title for an ungrouped task does not say it moved', async () => {
    await chooseView('list');
    const created = await request('POST', 'todos/', { title: 'Water the office plants', category: null });
    assert.equal(created.category ?? null, null);
    await press(CONTROL, 'r');
    await session.waitFor('the new task in the list', () => pageHas(`#view-content .task-main[data-id="${created.id}"]`));
    await session.settled();

    await session.click(`#view-content .task-main[data-id="${created.id}"]`);
    await session.waitFor('the task editor', () => pageHas('dialog.list-todo-editor[open]'));
    const titleId = await session.execute(`const label = [...document.querySelectorAll('dialog.list-todo-editor label')]
      .find((each) => each.textContent === 'Title');
      return label ? label.htmlFor : null;`);
    assert.ok(titleId, 'the editor\'s title field');
    const title = await session.find(`[id="${titleId}"]`);
    await session.element('POST', `/element/${title}/clear`);
    await session.element('POST', `/element/${title}/value`, { text: 'Water the plants by the window' });
    await session.click('dialog.list-todo-editor button[type="submit"]');
    await session.waitFor('the service to hold the new title', async () =>
      (await request('GET', `todos/${created.id}/`)).title === 'Water the plants by the window');
    await session.waitFor('the editor to close', async () => !(await pageHas('dialog.list-todo-editor')));
    await session.settled();
    await session.painted();
    const saved = await request('GET', `todos/${created.id}/`);
    assert.equal(saved.category ?? null, null);
    const notice = await toastText();
    assert.ok(!notice.includes('Task moved'), `the notice says "${notice}"`);
  });

  test('the application menu stays open through a refresh of its own that brings a change', async () => {
    await chooseView('list');
    await session.click('#app-menu-host summary');
    await session.waitFor('the application menu to open', () => pageHas('#app-menu-host details.app-menu[open]'), 5000);
    const before = await focused();
    // Added behind the window's back, due today, so that its row is among those drawn: the
    // periodic refresh brings it and draws it.
    const today = await session.execute("return new Date().toLocaleDateString('sv');");
    const added = await request('POST', 'todos/', { title: 'Brought by the periodic refresh', category: null, due_date: today });
    await session.waitFor('the periodic refresh to draw the new task', () => pageHas(`#view-content .task-main[data-id="${added.id}"]`), 40000);
    await session.painted();
    const open = await pageHas('#app-menu-host details.app-menu[open]');
    const after = await focused();
    // The next test starts with the menu folded, as a person would leave it.
    await session.execute("const menu = document.querySelector('details.app-menu'); if (menu) menu.open = false;");
    assert.equal(open, true, 'the application menu folded during the refresh');
    if (before.kind !== 'body') assert.notEqual(after.kind, 'body', `the focus was on ${before.kind}`);
  });

  test('a block focused on the day grid keeps the focus when an earlier task is added before it', async () => {
    await chooseView('day');
    const target = await session.execute(`const column = document.querySelector('#view-content .day-column');
      const block = column?.querySelector('.time-block.is-task');
      return column ? { date: column.dataset.dropDate, id: block?.dataset.id ?? null } : null;`);
    assert.ok(target?.id, `a timed task on the day shown: ${JSON.stringify(target)}`);
    const block = `#view-content .day-column .time-block.is-task[data-id="${target.id}"]`;
    await focusOn(block);

    const earlier = await request('POST', 'todos/', {
      title: 'Check the night delivery', category: null, due_date: target.date, due_time: '00:30', estimated_minutes: 30,
    });
    await press(CONTROL, 'r');
    await session.waitFor('the earlier block on the grid', () =>
      pageHas(`#view-content .day-column .time-block.is-task[data-id="${earlier.id}"]`));
    await session.settled();
    await session.painted();
    const order = await session.execute(`return [...document.querySelectorAll('#view-content .day-column .time-block.is-task')]
      .map((each) => each.dataset.id);`);
    assert.ok(order.indexOf(String(earlier.id)) < order.indexOf(String(target.id)), `blocks in order ${order.join(', ')}`);
    assert.deepEqual(await focused(), { kind: 'button.time-block', id: String(target.id) });
  });
});
