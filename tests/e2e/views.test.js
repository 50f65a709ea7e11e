// The real app against the development service with its demo data: signing
// in through the browser, the views, completing and its undo, dragging onto
// the grid and quick add, each change read back from the service.
// Screenshots of the views land in build/test-artefacts/views/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { captureDisplay, ROOT, startWindowAgainst } from './harness.js';
import { startDevservice } from './devservice.js';

const ARTEFACTS = join(ROOT, 'build/test-artefacts/views');
describe('the window against the development service', () => {
  let app;
  let service;
  let session;
  let shimFolder;

  const click = (selector) => session.click(selector);
  const type = async (selector, text) => session.element('POST', `/element/${await session.find(selector)}/value`, { text });

  const pageHas = (selector) => session.pageHas(selector);
  const shownView = () => session.shownView();
  const todoAtService = (id) => session.todoAtService(id);
  const screenshot = async (name) => {
    await session.painted();
    await captureDisplay(app.display.display, join(ARTEFACTS, `${name}.png`), 1440, 900);
  };
  const chooseView = async (view) => {
    await click(`.view-tab[data-view="${view}"]`);
    await session.waitFor(`the ${view} view`, async () => (await shownView()) === view);
    await session.settled();
  };

  before(async () => {
    rmSync(ARTEFACTS, { recursive: true, force: true });
    mkdirSync(ARTEFACTS, { recursive: true });
    service = await startDevservice(['--seed', 'demo', '--auto-approve', 'alex@example.com']);
    shimFolder = mkdtempSync(join(tmpdir(), 'vantrel-views-browser-'));
    app = await startWindowAgainst(service, shimFolder);
    session = app.session;
  });

  after(async () => {
    await app?.stop();
    await service?.stop();
    if (shimFolder) rmSync(shimFolder, { recursive: true, force: true });
  });

  test('signing in through the browser shows the demo tasks in the list view', async () => {
    await session.waitFor('the sign-in card', () => pageHas('.sign-in-card [data-action="sign-in"]'), 30000);
    await screenshot('sign-in');
    await click('.sign-in-card [data-action="sign-in"]');
    await session.waitFor('the demo tasks', () => pageHas('#view-content .task-row'), 60000);
    await session.settled();
    assert.equal(await shownView(), 'list');
    const shown = await session.execute(`return {
      name: document.querySelector('.account-text strong')?.textContent,
      titles: [...document.querySelectorAll('#view-content .task-title')].map((title) => title.textContent),
    }`);
    assert.equal(shown.name, 'Alex Morgan');
    assert.ok(shown.titles.length >= 20, `${shown.titles.length} tasks shown`);
    assert.ok(shown.titles.includes('Draft the roadmap for next quarter'), shown.titles.join(', '));
    await screenshot('list');
  });

  test('the week and the day views draw the demo tasks on the grid', async () => {
    for (const view of ['week', 'day']) {
      await chooseView(view);
      const grid = await session.execute(`return {
        columns: document.querySelectorAll('#view-content .day-column').length,
        tasks: document.querySelectorAll('#view-content [data-todo-id]').length,
      }`);
      assert.equal(grid.columns >= (view === 'week' ? 5 : 1), true, JSON.stringify(grid));
      assert.ok(grid.tasks > 0, `${view}: ${JSON.stringify(grid)}`);
      await screenshot(view);
    }
    for (const view of ['timeline', 'focus']) {
      await chooseView(view);
      await screenshot(view);
    }
  });

  test('ticking a task\'s check box completes it at the service', async () => {
    await chooseView('list');
    const id = await session.execute(`const box = document.querySelector(
      '#view-content .task-check[aria-checked="false"]:not([disabled]):not([aria-disabled="true"])');
      return box ? box.dataset.id : null;`);
    assert.ok(id, 'an open task that may be completed');
    assert.equal((await todoAtService(id)).completed, false);
    await click(`#view-content .task-check[data-id="${id}"]`);
    await session.waitFor('the task to show completed', () => pageHas(`#view-content .task-check[data-id="${id}"][aria-checked="true"]`));
    await session.settled();
    assert.equal((await todoAtService(id)).completed, true);
  });

  test('the Undo of a tick puts the task back open at the service', async () => {
    await chooseView('list');
    const id = await session.execute(`const box = document.querySelector(
      '#view-content .task-check[aria-checked="false"]:not([disabled]):not([aria-disabled="true"])');
      return box ? box.dataset.id : null;`);
    const original = await todoAtService(id);
    await click(`#view-content .task-check[data-id="${id}"]`);
    await session.waitFor('the undo notice', () => pageHas('.toast.is-shown .undo-button:not([aria-disabled="true"])'));
    assert.equal(await session.execute("return document.querySelector('.toast').textContent"), 'Task completed·Undo');
    assert.equal((await todoAtService(id)).completed, true);
    await screenshot('list-undo-notice');
    await click('.toast .undo-button');
    await session.waitFor('the notice to go', async () => !(await pageHas('.toast.is-shown')));
    await session.settled();
    assert.deepEqual(await todoAtService(id), original);
    assert.ok(await pageHas(`#view-content .task-check[data-id="${id}"][aria-checked="false"]`));
  });

  test('dragging a task to 10:00 on a day moves it there at the service', async () => {
    await chooseView('week');
    const target = await session.execute(`const columns = [...document.querySelectorAll('#view-content .day-column')];
      const open = '[draggable="true"]:not(.is-complete)';
      const source = document.querySelector('#view-content .time-block' + open)
        ?? document.querySelector('#view-content [data-todo-id]' + open);
      const from = source.closest('[data-drop-date]')?.dataset.dropDate;
      const column = columns.find((each) => each.dataset.dropDate !== from) ?? columns[0];
      return { id: source.dataset.todoId, date: column.dataset.dropDate };`);
    assert.ok(target.id && target.date, JSON.stringify(target));
    // WebKit's WebDriver cannot drag natively: the drag runs as the engine
    // would send it, at the point where 10:00 lies on the day's column.
    const dropped = await session.execute(`const [id, date] = arguments;
      const source = document.querySelector('#view-content [data-todo-id="' + id + '"][draggable="true"]');
      const column = document.querySelector('#view-content .day-column[data-drop-date="' + date + '"]');
      const scroller = column.closest('.calendar-scroll');
      const hour = column.getBoundingClientRect().height / 24;
      if (scroller) scroller.scrollTop = 10 * hour - 80;
      const box = column.getBoundingClientRect();
      const point = { clientX: box.left + box.width / 2, clientY: box.top + 10 * hour };
      const dataTransfer = new DataTransfer();
      const send = (target, type, at) => target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer, ...at }));
      const from = source.getBoundingClientRect();
      send(source, 'dragstart', { clientX: from.left + 4, clientY: from.top + 4 });
      const hit = document.elementFromPoint(point.clientX, point.clientY);
      const accepted = !send(hit, 'dragover', point);
      send(hit, 'drop', point);
      send(source, 'dragend', point);
      return { accepted, onColumn: column.contains(hit) };`, [target.id, target.date]);
    assert.deepEqual(dropped, { accepted: true, onColumn: true });
    await session.waitFor('the service to hold the new time', async () => {
      const todo = await todoAtService(target.id);
      return todo.due_date === target.date && /^10:00(:00)?$/.test(todo.due_time ?? '');
    });
    await session.settled();
    await screenshot('week-after-drag');
  });

  test('quick add reads the line and files the task with what it said at the service', async () => {
    await chooseView('list');
    await click('.view-options > summary');
    await type('#quick-add-field', 'Return the library books tomorrow 5pm #home !high ~30m');
    await session.waitFor('the chips of what the line says', async () => (await session.execute(
      "return [...document.querySelectorAll('#quick-add-parts .quick-chip-label')].map((chip) => chip.textContent)")).length === 4);
    assert.deepEqual(await session.execute("return [...document.querySelectorAll('#quick-add-parts .quick-chip-label')].map((chip) => chip.textContent)"),
      ['Due: Tomorrow 17:00', 'Group: Home', 'Priority: High', 'Estimate: 30m']);
    await screenshot('quick-add-chips');
    await type('#quick-add-field', '\uE007');
    await session.waitFor('the new task in the list', async () => session.execute(`return [...document.querySelectorAll('#view-content .task-row')]
      .some((row) => row.querySelector('.task-title')?.textContent === 'Return the library books')`));
    await session.settled();
    const id = await session.execute(`return [...document.querySelectorAll('#view-content .task-row')]
      .find((row) => row.querySelector('.task-title')?.textContent === 'Return the library books').dataset.todoId`);
    const todo = await todoAtService(id);
    const tomorrow = await session.execute(`const day = new Date(); day.setDate(day.getDate() + 1);
      return day.toLocaleDateString('sv');`);
    assert.deepEqual(
      [todo.title, todo.completed, todo.due_date, todo.due_time?.slice(0, 5), todo.category_name, todo.priority, todo.estimated_minutes],
      ['Return the library books', false, tomorrow, '17:00', 'Home', 3, 30],
    );
    assert.equal(await session.execute("return document.getElementById('quick-add-field').value"), '');
    await screenshot('list-after-quick-add');
  });
});
