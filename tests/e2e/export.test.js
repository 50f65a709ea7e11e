// Exporting the shown tasks from the real app against the development
// service's demo data: Ctrl+E on the list and the menu on the week grid, the
// file chosen in the GTK save dialog, and its records read back and held to
// the rows on screen and to what the service holds for them. Also a cancelled
// dialog and a file that cannot be written. The window after an export lands
// in build/test-artefacts/export/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { parse } from 'csv-parse/sync';
import { ROOT, answerFileChooser, captureDisplay, closeNativeDialogs, waitFor } from './harness.js';
import { startDemoWindow } from './devservice.js';

const run = promisify(execFile);
const ARTEFACTS = join(ROOT, 'build/test-artefacts/export');
const HEADER = ['Title', 'Notes', 'Group', 'Priority', 'Due date', 'Due time', 'Estimate (minutes)', 'Completed'];
const PRIORITY_WORDS = { 1: 'Low', 2: 'Medium', 3: 'High' };
const CONTROL = '\uE009';

describe('exporting the shown tasks against the development service', () => {
  let demo;
  let app;
  let session;
  let exports;

  const click = (selector) => session.click(selector);
  const xdotool = (...args) => run('xdotool', args, { env: { ...process.env, DISPLAY: app.display.display }, timeout: 30000 });
  const exportDialog = async () => (await xdotool('search', '--sync', '--onlyvisible', '--name', '^Export$')).stdout.trim().split('\n').pop();
  const answerExport = (path) => answerFileChooser(app.display.display, 'Export', path);
  const pressControlE = () => session.element('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value: CONTROL }, { type: 'keyDown', value: 'e' },
      { type: 'keyUp', value: 'e' }, { type: 'keyUp', value: CONTROL },
    ] }],
  });
  const notices = () => session.execute(`return [...document.querySelectorAll('.notice, .toast.is-shown')].map((n) => n.className + ': ' + n.textContent.trim());`);
  const listOf = (body) => (Array.isArray(body) ? body : body.results);

  /** What the service holds for these tasks, in this order, as the file's records. */
  const recordsAtService = async (ids) => {
    const [todos, groups] = await Promise.all(['todos/?scope=all', 'categories/'].map(async (path) => {
      const reply = await session.invoke('list_request', { method: 'GET', path });
      assert.equal(reply.ok?.status, 200, JSON.stringify(reply));
      assert.ok(!reply.ok.body.next, `${path} fits one page`);
      return listOf(reply.ok.body);
    }));
    const groupById = new Map(groups.map((group) => [String(group.id), group]));
    const pathOf = (id) => {
      const names = [];
      for (let group = groupById.get(String(id)); group; group = group.parent == null ? null : groupById.get(String(group.parent))) {
        names.unshift(group.name);
      }
      return names.join(' / ');
    };
    const byId = new Map(todos.map((todo) => [String(todo.id), todo]));
    return ids.map((id) => {
      const todo = byId.get(String(id));
      assert.ok(todo, `task ${id} at the service`);
      return [
        todo.title, todo.notes ?? '', todo.category == null ? '' : pathOf(todo.category) || todo.category_name,
        PRIORITY_WORDS[todo.priority] ?? 'Medium', todo.due_date ?? '', (todo.due_time ?? '').slice(0, 5),
        todo.estimated_minutes == null ? '' : String(todo.estimated_minutes), String(Boolean(todo.completed)),
      ].map((cell) => (/^[=+\-@\t\r]/.test(cell) ? `'${cell}` : cell));
    });
  };

  /** Runs an export, saves it at the path, and gives the file's records once the window says so. */
  const exportTo = async (start, name) => {
    const path = join(exports, name);
    await start();
    await answerExport(path);
    await session.waitFor('the confirmation', async () => (await notices()).some((line) => line.includes(`to ${path}`)), 30000);
    const text = readFileSync(path, 'utf8');
    assert.ok(text.endsWith('\r\n'));
    const records = parse(text, { record_delimiter: '\r\n' });
    assert.deepEqual(records[0], HEADER);
    return { path, records: records.slice(1) };
  };

  before(async () => {
    rmSync(ARTEFACTS, { recursive: true, force: true });
    mkdirSync(ARTEFACTS, { recursive: true });
    demo = await startDemoWindow('vantrel-export-');
    ({ app, session } = demo);
    exports = join(demo.folder, 'exports');
    mkdirSync(exports);
    await session.signIn('Alex Morgan');
  });

  after(() => demo?.stop());

  afterEach(() => closeNativeDialogs(app.display.display));

  test('a cancelled dialog writes nothing and shows nothing', async () => {
    await click('.view-tab[data-view="list"]');
    await pressControlE();
    await exportDialog();
    closeNativeDialogs(app.display.display);
    await waitFor('the dialog to close', async () => (await xdotool('search', '--name', '^Export$').then(() => false, () => true)), 30000);
    await session.painted();
    await session.painted();
    assert.deepEqual(await notices(), []);
    assert.deepEqual(readdirSync(exports), []);
  });

  test('Ctrl+E on the list saves its rows in their order, each as the service holds it', async () => {
    await click('.view-tab[data-view="list"]');
    await session.settled();
    const shown = await session.execute(`return [...document.querySelectorAll('#view-content .task-row')].map((row) => row.dataset.todoId);`);
    assert.ok(shown.length > 20, `the demo list shows its tasks: ${shown.length}`);
    const { path, records } = await exportTo(pressControlE, 'list.csv');
    assert.deepEqual(records, await recordsAtService(shown));
    // The demo holds notes over two lines and groups three deep.
    assert.ok(records.some((record) => record[1].includes('\n')));
    assert.ok(records.some((record) => record[2] === 'Work / Projects / Website launch'));
    assert.equal((await notices()).find((line) => line.includes(path)), `toast is-shown: Exported ${shown.length} tasks to ${path}`);
    await session.painted();
    await captureDisplay(app.display.display, join(ARTEFACTS, 'after-export.png'), 1440, 900);
  });

  test('the menu on the week grid saves its tasks day by day as drawn, then the undated panel', async () => {
    await click('.view-tab[data-view="week"]');
    await session.waitFor('the week grid', () => session.execute(`return document.querySelector('#view-content .calendar-view.is-week') !== null;`));
    await session.settled();
    const shown = await session.execute(`const days = document.querySelectorAll('#view-content .calendar-body .day-column');
      const untimed = document.querySelectorAll('#view-content .no-time-row .no-time-cell');
      const ids = [];
      days.forEach((column, index) => {
        for (const chip of untimed[index].querySelectorAll('[data-todo-id]')) ids.push(chip.dataset.todoId);
        for (const block of column.querySelectorAll('.time-block[data-todo-id]')) ids.push(block.dataset.todoId);
      });
      for (const row of document.querySelectorAll('#view-content .undated-panel [data-todo-id]')) ids.push(row.dataset.todoId);
      return [...new Set(ids)];`);
    assert.ok(shown.length > 5, `the demo week shows tasks: ${shown.length}`);
    const { records } = await exportTo(async () => {
      await click('#app-menu-host summary');
      await click('[data-command="export"]');
    }, 'week.csv');
    assert.deepEqual(records, await recordsAtService(shown));
  });

  test('a file that cannot be written: the window says why', async () => {
    const path = '/proc/vantrel-export.csv';
    await pressControlE();
    await answerExport(path);
    await session.waitFor('the failure', async () => (await notices()).some((line) => line.startsWith('notice is-error')), 30000);
    const failure = (await notices()).find((line) => line.startsWith('notice is-error'));
    assert.match(failure, new RegExp(`^notice is-error: Could not export the tasks: could not write ${path}: .+Try again$`));
    assert.equal(existsSync(path), false);
  });
});
